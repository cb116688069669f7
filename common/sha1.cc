// SHA-1 (FIPS 180-1).

#include "common/sha1.h"

#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

// The padding: one 0x80 byte, then zeros.
constexpr unsigned char fill[64] = {0x80};

inline uint32_t rotate_left(uint32_t x, unsigned n) {
  return (x << n) | (x >> (32 - n));
}

inline uint32_t load_be32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 |
         uint32_t(p[3]);
}

inline void store_be32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

void add_to_count(sha1_state* state, size_t length) {
  uint32_t low = static_cast<uint32_t>(length);
  state->total[0] += low;
  state->total[1] += static_cast<uint32_t>(static_cast<uint64_t>(length) >> 32);
  if (state->total[0] < low)
    ++state->total[1];
}

// Compresses LENGTH / 64 blocks without touching the byte count.
void compress_portable(const unsigned char* p, size_t length,
                       sha1_state* state) {
  uint32_t a = state->a, b = state->b, c = state->c, d = state->d,
           e = state->e;
  for (const unsigned char* end = p + length; p < end; p += 64) {
    uint32_t w[80];
    for (int t = 0; t < 16; ++t)
      w[t] = load_be32(p + 4 * t);
    for (int t = 16; t < 80; ++t)
      w[t] = rotate_left(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t aa = a, bb = b, cc = c, dd = d, ee = e;
    for (int t = 0; t < 80; ++t) {
      uint32_t f, k;
      if (t < 20) {
        f = (b & c) | (~b & d);
        k = 0x5a827999;
      } else if (t < 40) {
        f = b ^ c ^ d;
        k = 0x6ed9eba1;
      } else if (t < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8f1bbcdc;
      } else {
        f = b ^ c ^ d;
        k = 0xca62c1d6;
      }
      uint32_t temp = rotate_left(a, 5) + f + e + k + w[t];
      e = d;
      d = c;
      c = rotate_left(b, 30);
      b = a;
      a = temp;
    }
    a += aa;
    b += bb;
    c += cc;
    d += dd;
    e += ee;
  }
  state->a = a;
  state->b = b;
  state->c = c;
  state->d = d;
  state->e = e;
}

#if defined(__x86_64__)
#define QUARN_SHA_TARGET __attribute__((target("sha,sse4.1")))

// Four rounds of one group G (0..19) over message words M[G % 4], with the
// message schedule of the later groups advanced in the other slots. E_IN
// holds this group's e-word input, E_NEXT receives the words the next group
// derives its own from. G is a template argument so that every slot index
// and round constant is known when compiled: the whole block becomes
// straight-line code with the schedule in registers.
template <int G>
QUARN_SHA_TARGET __attribute__((always_inline)) inline void sha_ni_group(
    __m128i& abcd, __m128i& e_in, __m128i& e_next, __m128i (&m)[4]) {
  __m128i& cur = m[G % 4];
  if constexpr (G > 0)
    e_in = _mm_sha1nexte_epu32(e_in, cur);
  e_next = abcd;
  if constexpr (G >= 3 && G < 19)
    m[(G + 1) % 4] = _mm_sha1msg2_epu32(m[(G + 1) % 4], cur);
  abcd = _mm_sha1rnds4_epu32(abcd, e_in, G / 5);
  if constexpr (G >= 1 && G < 17)
    m[(G + 3) % 4] = _mm_sha1msg1_epu32(m[(G + 3) % 4], cur);
  if constexpr (G >= 2 && G < 18)
    m[(G + 2) % 4] = _mm_xor_si128(m[(G + 2) % 4], cur);
}

// The groups alternate which of two registers feeds the rounds.
template <int... G>
QUARN_SHA_TARGET __attribute__((always_inline)) inline void sha_ni_groups(
    __m128i& abcd, __m128i& e0, __m128i& e1, __m128i (&m)[4],
    std::integer_sequence<int, G...>) {
  ((G % 2 ? sha_ni_group<G>(abcd, e1, e0, m)
          : sha_ni_group<G>(abcd, e0, e1, m)),
   ...);
}

// The same with the processor's SHA-1 instructions, four rounds at a time;
// a build-id over a large output is otherwise a visible part of a link.
QUARN_SHA_TARGET void compress_sha_ni(const unsigned char* p, size_t length,
                                      sha1_state* state) {
  const __m128i byte_swap =
      _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_set_epi32(static_cast<int>(state->a),
                               static_cast<int>(state->b),
                               static_cast<int>(state->c),
                               static_cast<int>(state->d));
  __m128i e0 = _mm_set_epi32(static_cast<int>(state->e), 0, 0, 0);
  for (const unsigned char* end = p + length; p < end; p += 64) {
    const __m128i abcd_saved = abcd;
    const __m128i e_saved = e0;
    __m128i m[4];
    for (int i = 0; i < 4; ++i)
      m[i] = _mm_shuffle_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)),
          byte_swap);
    e0 = _mm_add_epi32(e0, m[0]);
    __m128i e1;
    sha_ni_groups(abcd, e0, e1, m, std::make_integer_sequence<int, 20>());
    // After group 19, e0 holds the words before it: their rotated first
    // word is the new e.
    e0 = _mm_sha1nexte_epu32(e0, e_saved);
    abcd = _mm_add_epi32(abcd, abcd_saved);
  }
  state->a = static_cast<uint32_t>(_mm_extract_epi32(abcd, 3));
  state->b = static_cast<uint32_t>(_mm_extract_epi32(abcd, 2));
  state->c = static_cast<uint32_t>(_mm_extract_epi32(abcd, 1));
  state->d = static_cast<uint32_t>(_mm_extract_epi32(abcd, 0));
  state->e = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}
#undef QUARN_SHA_TARGET

bool have_sha_ni() {
  unsigned int a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1))
    return false;
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_SHA) != 0;
}

// Chosen once; tests may turn it off to compare with the portable code.
bool use_sha_ni = have_sha_ni();
#endif

void compress(const unsigned char* p, size_t length, sha1_state* state) {
#if defined(__x86_64__)
  if (use_sha_ni) {
    compress_sha_ni(p, length, state);
    return;
  }
#endif
  compress_portable(p, length, state);
}

}  // namespace

bool sha1_use_processor_instructions(bool allow) {
#if defined(__x86_64__)
  use_sha_ni = allow && have_sha_ni();
  return use_sha_ni;
#else
  (void)allow;
  return false;
#endif
}

void sha1_begin(sha1_state* state) {
  state->a = 0x67452301;
  state->b = 0xefcdab89;
  state->c = 0x98badcfe;
  state->d = 0x10325476;
  state->e = 0xc3d2e1f0;
  state->total[0] = state->total[1] = 0;
  state->buffered = 0;
}

void sha1_blocks(const void* bytes, size_t length, sha1_state* state) {
  add_to_count(state, length);
  compress(static_cast<const unsigned char*>(bytes), length & ~size_t(63),
           state);
}

void sha1_update(const void* bytes, size_t length, sha1_state* state) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);

  if (state->buffered != 0) {
    size_t held = state->buffered;
    size_t add = length < 128 - held ? length : 128 - held;
    memcpy(state->buffer + held, p, add);
    state->buffered += static_cast<uint32_t>(add);
    if (state->buffered > 64) {
      size_t whole = state->buffered & ~uint32_t(63);
      sha1_blocks(state->buffer, whole, state);
      state->buffered &= 63;
      memcpy(state->buffer, state->buffer + whole, state->buffered);
    }
    p += add;
    length -= add;
  }

  // Input left over here means the buffer was filled and emptied above.
  if (length >= 64) {
    if (reinterpret_cast<uintptr_t>(p) % alignof(uint32_t) == 0) {
      size_t whole = length & ~size_t(63);
      sha1_blocks(p, whole, state);
      p += whole;
      length -= whole;
    } else {
      while (length >= 64) {
        memcpy(state->buffer, p, 64);
        sha1_blocks(state->buffer, 64, state);
        p += 64;
        length -= 64;
      }
    }
  }

  if (length > 0) {
    memcpy(state->buffer + state->buffered, p, length);
    state->buffered += static_cast<uint32_t>(length);
  }
  // A full block is compressed at once, so at most 63 bytes wait.
  if (state->buffered >= 64) {
    sha1_blocks(state->buffer, 64, state);
    state->buffered -= 64;
    memcpy(state->buffer, state->buffer + 64, state->buffered);
  }
}

void* sha1_end(sha1_state* state, void* digest) {
  uint32_t held = state->buffered;
  // The length field must end on a block boundary: from 56 buffered bytes on
  // the padding spills into a second block.
  size_t size = held < 56 ? 64 : 128;
  add_to_count(state, held);
  memcpy(state->buffer + held, fill, size - 8 - held);
  store_be32(state->buffer + size - 8,
             (state->total[1] << 3) | (state->total[0] >> 29));
  store_be32(state->buffer + size - 4, state->total[0] << 3);
  compress(state->buffer, size, state);
  state->buffered = 0;
  return sha1_store_digest(state, digest);
}

void* sha1_store_digest(const sha1_state* state, void* digest) {
  unsigned char* out = static_cast<unsigned char*>(digest);
  store_be32(out, state->a);
  store_be32(out + 4, state->b);
  store_be32(out + 8, state->c);
  store_be32(out + 12, state->d);
  store_be32(out + 16, state->e);
  return digest;
}

void* sha1_of_buffer(const void* bytes, size_t length, void* digest) {
  sha1_state state;
  sha1_begin(&state);
  sha1_update(bytes, length, &state);
  return sha1_end(&state, digest);
}

int sha1_of_stream(FILE* stream, void* digest) {
  constexpr size_t block_size = 4096;
  alignas(uint32_t) unsigned char block[block_size];
  sha1_state state;
  sha1_begin(&state);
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
        sha1_update(block, filled, &state);
        sha1_end(&state, digest);
        return 0;
      }
    }
    sha1_blocks(block, block_size, &state);
  }
}
