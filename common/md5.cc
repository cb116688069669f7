// MD5 (RFC 1321).

#include "common/md5.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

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

// The 64 steps of a block, for a STEP macro of the round function's name,
// the four chaining words as the step names them, the message word, the
// rotation and the constant: written out, since a loop with the round
// chosen per step runs at about half the speed.
#define MD5_ALL_STEPS(STEP) \
  STEP(F, a, b, c, d, 0, 7, 0xd76aa478) \
  STEP(F, d, a, b, c, 1, 12, 0xe8c7b756) \
  STEP(F, c, d, a, b, 2, 17, 0x242070db) \
  STEP(F, b, c, d, a, 3, 22, 0xc1bdceee) \
  STEP(F, a, b, c, d, 4, 7, 0xf57c0faf) \
  STEP(F, d, a, b, c, 5, 12, 0x4787c62a) \
  STEP(F, c, d, a, b, 6, 17, 0xa8304613) \
  STEP(F, b, c, d, a, 7, 22, 0xfd469501) \
  STEP(F, a, b, c, d, 8, 7, 0x698098d8) \
  STEP(F, d, a, b, c, 9, 12, 0x8b44f7af) \
  STEP(F, c, d, a, b, 10, 17, 0xffff5bb1) \
  STEP(F, b, c, d, a, 11, 22, 0x895cd7be) \
  STEP(F, a, b, c, d, 12, 7, 0x6b901122) \
  STEP(F, d, a, b, c, 13, 12, 0xfd987193) \
  STEP(F, c, d, a, b, 14, 17, 0xa679438e) \
  STEP(F, b, c, d, a, 15, 22, 0x49b40821) \
  STEP(G, a, b, c, d, 1, 5, 0xf61e2562) \
  STEP(G, d, a, b, c, 6, 9, 0xc040b340) \
  STEP(G, c, d, a, b, 11, 14, 0x265e5a51) \
  STEP(G, b, c, d, a, 0, 20, 0xe9b6c7aa) \
  STEP(G, a, b, c, d, 5, 5, 0xd62f105d) \
  STEP(G, d, a, b, c, 10, 9, 0x02441453) \
  STEP(G, c, d, a, b, 15, 14, 0xd8a1e681) \
  STEP(G, b, c, d, a, 4, 20, 0xe7d3fbc8) \
  STEP(G, a, b, c, d, 9, 5, 0x21e1cde6) \
  STEP(G, d, a, b, c, 14, 9, 0xc33707d6) \
  STEP(G, c, d, a, b, 3, 14, 0xf4d50d87) \
  STEP(G, b, c, d, a, 8, 20, 0x455a14ed) \
  STEP(G, a, b, c, d, 13, 5, 0xa9e3e905) \
  STEP(G, d, a, b, c, 2, 9, 0xfcefa3f8) \
  STEP(G, c, d, a, b, 7, 14, 0x676f02d9) \
  STEP(G, b, c, d, a, 12, 20, 0x8d2a4c8a) \
  STEP(H, a, b, c, d, 5, 4, 0xfffa3942) \
  STEP(H, d, a, b, c, 8, 11, 0x8771f681) \
  STEP(H, c, d, a, b, 11, 16, 0x6d9d6122) \
  STEP(H, b, c, d, a, 14, 23, 0xfde5380c) \
  STEP(H, a, b, c, d, 1, 4, 0xa4beea44) \
  STEP(H, d, a, b, c, 4, 11, 0x4bdecfa9) \
  STEP(H, c, d, a, b, 7, 16, 0xf6bb4b60) \
  STEP(H, b, c, d, a, 10, 23, 0xbebfbc70) \
  STEP(H, a, b, c, d, 13, 4, 0x289b7ec6) \
  STEP(H, d, a, b, c, 0, 11, 0xeaa127fa) \
  STEP(H, c, d, a, b, 3, 16, 0xd4ef3085) \
  STEP(H, b, c, d, a, 6, 23, 0x04881d05) \
  STEP(H, a, b, c, d, 9, 4, 0xd9d4d039) \
  STEP(H, d, a, b, c, 12, 11, 0xe6db99e5) \
  STEP(H, c, d, a, b, 15, 16, 0x1fa27cf8) \
  STEP(H, b, c, d, a, 2, 23, 0xc4ac5665) \
  STEP(I, a, b, c, d, 0, 6, 0xf4292244) \
  STEP(I, d, a, b, c, 7, 10, 0x432aff97) \
  STEP(I, c, d, a, b, 14, 15, 0xab9423a7) \
  STEP(I, b, c, d, a, 5, 21, 0xfc93a039) \
  STEP(I, a, b, c, d, 12, 6, 0x655b59c3) \
  STEP(I, d, a, b, c, 3, 10, 0x8f0ccc92) \
  STEP(I, c, d, a, b, 10, 15, 0xffeff47d) \
  STEP(I, b, c, d, a, 1, 21, 0x85845dd1) \
  STEP(I, a, b, c, d, 8, 6, 0x6fa87e4f) \
  STEP(I, d, a, b, c, 15, 10, 0xfe2ce6e0) \
  STEP(I, c, d, a, b, 6, 15, 0xa3014314) \
  STEP(I, b, c, d, a, 13, 21, 0x4e0811a1) \
  STEP(I, a, b, c, d, 4, 6, 0xf7537e82) \
  STEP(I, d, a, b, c, 11, 10, 0xbd3af235) \
  STEP(I, c, d, a, b, 2, 15, 0x2ad7d2bb) \
  STEP(I, b, c, d, a, 9, 21, 0xeb86d391)

// One step of a round: A takes in message word K and the round's constant
// first, which do not wait for the previous step, then the round function
// of B, C and D.
#define MD5_STEP(f, a, b, c, d, k, s, t)                \
  a += x[k] + t;                                        \
  a += f(b, c, d);                                      \
  a = rotate_left(a, s) + b

#define MD5_F(b, c, d) (d ^ (b & (c ^ d)))
#define MD5_H(b, c, d) (b ^ c ^ d)
#define MD5_I(b, c, d) (c ^ (b | ~d))

// The second round's function, (B & D) | (C & ~D): its halves share no bit,
// so they may be added one at a time, and C & ~D need not wait for B.
#define MD5_STEP_G(a, b, c, d, k, s, t)                 \
  a += x[k] + t;                                        \
  a += c & ~d;                                          \
  a += b & d;                                           \
  a = rotate_left(a, s) + b

// One step of the round named F, G, H or I.
#define MD5_ROUND_STEP(f, a, b, c, d, k, s, t) MD5_STEP_##f(a, b, c, d, k, s, t);
#define MD5_STEP_F(a, b, c, d, k, s, t) MD5_STEP(MD5_F, a, b, c, d, k, s, t)
#define MD5_STEP_H(a, b, c, d, k, s, t) MD5_STEP(MD5_H, a, b, c, d, k, s, t)
#define MD5_STEP_I(a, b, c, d, k, s, t) MD5_STEP(MD5_I, a, b, c, d, k, s, t)

// Compresses LENGTH / 64 blocks without touching the byte count.
void compress(const unsigned char* p, size_t length, md5_state* state) {
  uint32_t a = state->a, b = state->b, c = state->c, d = state->d;
  for (const unsigned char* end = p + length; p < end; p += 64) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
      x[i] = load_le32(p + 4 * i);
    const uint32_t aa = a, bb = b, cc = c, dd = d;

    MD5_ALL_STEPS(MD5_ROUND_STEP);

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

#undef MD5_ROUND_STEP
#undef MD5_STEP_F
#undef MD5_STEP_H
#undef MD5_STEP_I
#undef MD5_STEP
#undef MD5_F
#undef MD5_STEP_G
#undef MD5_H
#undef MD5_I

// The final block or two of a message of LENGTH bytes whose last REST bytes
// (below 64) are at TAIL: those bytes, the padding and the bit count, in
// OUT (which may be TAIL); returns their size, 64 or 128. The length field
// must end on a block boundary: from 56 bytes on the padding spills into a
// second block.
size_t pad_tail(const unsigned char* tail, size_t rest, uint64_t length,
                unsigned char* out) {
  size_t size = rest < 56 ? 64 : 128;
  if (out != tail)
    memcpy(out, tail, rest);
  memcpy(out + rest, fill, size - 8 - rest);
  store_le32(out + size - 8, static_cast<uint32_t>(length << 3));
  store_le32(out + size - 4, static_cast<uint32_t>(length >> 29));
  return size;
}

#if defined(__x86_64__)
// Messages of one length side by side, one in each 32-bit lane of the
// vector registers: sixteen with AVX-512, eight with AVX2. The chaining
// words of lane I are STATE[0][I] to STATE[3][I].
constexpr size_t max_lanes = 16;
typedef uint32_t Lane_state[4][max_lanes];
typedef void Compress_lanes(const unsigned char* const p[], size_t blocks,
                            Lane_state state);

size_t lane_limit = max_lanes;

size_t vector_lanes() {
  static const size_t lanes = __builtin_cpu_supports("avx512f")  ? 16
                              : __builtin_cpu_supports("avx2") ? 8
                                                               : 0;
  if (lanes > lane_limit)
    return lane_limit >= 8 ? 8 : 0;
  return lanes;
}

// Turns eight rows of eight words into eight columns: afterwards R[k]
// holds word k of every row.
__attribute__((target("avx2"))) inline void transpose8(__m256i r[8]) {
  __m256i t[8], u[8];
  for (int i = 0; i < 8; i += 2) {
    t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
    t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
  }
  for (int i = 0; i < 8; i += 4) {
    u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
    u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
    u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
    u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
  }
  for (int k = 0; k < 4; ++k) {
    r[k] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x20);
    r[k + 4] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x31);
  }
}

#define V_ROTATE(x, n) \
  _mm256_or_si256(_mm256_slli_epi32(x, n), _mm256_srli_epi32(x, 32 - (n)))
#define V_F(b, c, d) \
  _mm256_xor_si256(d, _mm256_and_si256(b, _mm256_xor_si256(c, d)))
#define V_G(b, c, d) \
  _mm256_or_si256(_mm256_and_si256(b, d), _mm256_andnot_si256(d, c))
#define V_H(b, c, d) _mm256_xor_si256(_mm256_xor_si256(b, c), d)
#define V_I(b, c, d) \
  _mm256_xor_si256(c, _mm256_or_si256(b, _mm256_xor_si256(d, ones)))
#define V_ROUND_STEP(f, a, b, c, d, k, s, t) V_STEP(V_##f, a, b, c, d, k, s, t);
#define V_STEP(f, a, b, c, d, k, s, t)                                    \
  a = _mm256_add_epi32(                                                   \
      a, _mm256_add_epi32(x[k], _mm256_set1_epi32(static_cast<int>(t)))); \
  a = _mm256_add_epi32(a, f(b, c, d));                                    \
  a = _mm256_add_epi32(V_ROTATE(a, s), b)

// Compresses BLOCKS blocks of each of eight messages, lane I's at P[I].
__attribute__((target("avx2"))) void compress_lanes8(
    const unsigned char* const p[], size_t blocks, Lane_state state) {
  const __m256i ones = _mm256_set1_epi32(-1);
  __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state[0]));
  __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state[1]));
  __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state[2]));
  __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state[3]));
  for (size_t n = 0; n < blocks; ++n) {
    __m256i x[16];
    for (size_t half = 0; half < 2; ++half) {
      __m256i* r = x + 8 * half;
      for (size_t i = 0; i < 8; ++i)
        r[i] = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(p[i] + 64 * n + 32 * half));
      transpose8(r);
    }
    const __m256i aa = a, bb = b, cc = c, dd = d;

    MD5_ALL_STEPS(V_ROUND_STEP);

    a = _mm256_add_epi32(a, aa);
    b = _mm256_add_epi32(b, bb);
    c = _mm256_add_epi32(c, cc);
    d = _mm256_add_epi32(d, dd);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(state[0]), a);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(state[1]), b);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(state[2]), c);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(state[3]), d);
}

#undef V_ROTATE
#undef V_F
#undef V_G
#undef V_H
#undef V_I
#undef V_STEP
#undef V_ROUND_STEP

// Turns sixteen rows of sixteen words into sixteen columns.
__attribute__((target("avx512f"))) inline void transpose16(__m512i r[16]) {
  __m512i t[16], u[16];
  for (int i = 0; i < 16; i += 2) {
    t[i] = _mm512_unpacklo_epi32(r[i], r[i + 1]);
    t[i + 1] = _mm512_unpackhi_epi32(r[i], r[i + 1]);
  }
  // Now 128-bit lane L of U[4G + J] holds word 4L + J of rows 4G to 4G + 3.
  for (int i = 0; i < 16; i += 4) {
    u[i] = _mm512_unpacklo_epi64(t[i], t[i + 2]);
    u[i + 1] = _mm512_unpackhi_epi64(t[i], t[i + 2]);
    u[i + 2] = _mm512_unpacklo_epi64(t[i + 1], t[i + 3]);
    u[i + 3] = _mm512_unpackhi_epi64(t[i + 1], t[i + 3]);
  }
  for (int j = 0; j < 4; ++j) {
    const __m512i v0 = _mm512_shuffle_i32x4(u[j], u[4 + j], 0x44);
    const __m512i v1 = _mm512_shuffle_i32x4(u[j], u[4 + j], 0xee);
    const __m512i v2 = _mm512_shuffle_i32x4(u[8 + j], u[12 + j], 0x44);
    const __m512i v3 = _mm512_shuffle_i32x4(u[8 + j], u[12 + j], 0xee);
    r[j] = _mm512_shuffle_i32x4(v0, v2, 0x88);
    r[4 + j] = _mm512_shuffle_i32x4(v0, v2, 0xdd);
    r[8 + j] = _mm512_shuffle_i32x4(v1, v3, 0x88);
    r[12 + j] = _mm512_shuffle_i32x4(v1, v3, 0xdd);
  }
}

// The round functions as three-input truth tables (B 0xf0, C 0xcc, D 0xaa).
#define Z_F 0xca
#define Z_G 0xe4
#define Z_H 0x96
#define Z_I 0x39
#define Z_ROUND_STEP(f, a, b, c, d, k, s, t) Z_STEP(Z_##f, a, b, c, d, k, s, t);
#define Z_STEP(f, a, b, c, d, k, s, t)                                    \
  a = _mm512_add_epi32(                                                   \
      a, _mm512_add_epi32(x[k], _mm512_set1_epi32(static_cast<int>(t)))); \
  a = _mm512_add_epi32(a, _mm512_ternarylogic_epi32(b, c, d, f));        \
  a = _mm512_add_epi32(_mm512_rol_epi32(a, s), b)

// Compresses BLOCKS blocks of each of sixteen messages, lane I's at P[I].
__attribute__((target("avx512f"))) void compress_lanes16(
    const unsigned char* const p[], size_t blocks, Lane_state state) {
  __m512i a = _mm512_loadu_si512(state[0]);
  __m512i b = _mm512_loadu_si512(state[1]);
  __m512i c = _mm512_loadu_si512(state[2]);
  __m512i d = _mm512_loadu_si512(state[3]);
  for (size_t n = 0; n < blocks; ++n) {
    __m512i x[16];
    for (size_t i = 0; i < 16; ++i)
      x[i] = _mm512_loadu_si512(p[i] + 64 * n);
    transpose16(x);
    const __m512i aa = a, bb = b, cc = c, dd = d;

    MD5_ALL_STEPS(Z_ROUND_STEP);

    a = _mm512_add_epi32(a, aa);
    b = _mm512_add_epi32(b, bb);
    c = _mm512_add_epi32(c, cc);
    d = _mm512_add_epi32(d, dd);
  }
  _mm512_storeu_si512(state[0], a);
  _mm512_storeu_si512(state[1], b);
  _mm512_storeu_si512(state[2], c);
  _mm512_storeu_si512(state[3], d);
}

#undef Z_F
#undef Z_G
#undef Z_H
#undef Z_I
#undef Z_ROUND_STEP
#undef Z_STEP

// The digests of the LANES LENGTH-byte messages at P[0] on, stored one
// after another at OUT, through COMPRESS.
void digest_lanes(Compress_lanes* compress, size_t lanes,
                  const unsigned char* const p[], size_t length,
                  unsigned char* out) {
  static const uint32_t initial[4] = {0x67452301, 0xefcdab89, 0x98badcfe,
                                      0x10325476};
  Lane_state state;
  for (size_t k = 0; k < 4; ++k)
    for (size_t i = 0; i < max_lanes; ++i)
      state[k][i] = initial[k];
  const size_t whole = length / 64;
  compress(p, whole, state);

  unsigned char tails[max_lanes][128];
  const unsigned char* tail[max_lanes];
  size_t size = 0;
  for (size_t i = 0; i < lanes; ++i) {
    size = pad_tail(p[i] + 64 * whole, length % 64, length, tails[i]);
    tail[i] = tails[i];
  }
  compress(tail, size / 64, state);

  for (size_t i = 0; i < lanes; ++i)
    for (size_t k = 0; k < 4; ++k)
      store_le32(out + 16 * i + 4 * k, state[k][i]);
}

// Calls PASS(COMPRESS, LANES, FIRST, N, LANE_OF) for groups of two or more
// of COUNT messages, which are worth a vector pass: messages FIRST to
// FIRST + N, lane J taking message LANE_OF(J) (lanes left over take the
// first message again and are dropped). Returns how many messages went
// through; the rest are for one-at-a-time hashing.
template <typename Pass>
size_t in_lane_groups(size_t count, Pass pass) {
  const size_t lanes = vector_lanes();
  if (lanes == 0)
    return 0;
  Compress_lanes* compress = lanes == 16 ? compress_lanes16 : compress_lanes8;
  size_t i = 0;
  while (count - i >= 2) {
    const size_t n = count - i < lanes ? count - i : lanes;
    pass(compress, lanes, i, n,
         [i, n](size_t j) { return i + (j < n ? j : 0); });
    i += n;
  }
  return i;
}
#endif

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
  // Words are read byte by byte, so any alignment will do.
  if (length > 64) {
    size_t whole = length & ~size_t(63);
    md5_blocks(p, whole, state);
    p += whole;
    length -= whole;
  }

  if (length > 0) {
    memcpy(state->buffer + state->buffered, p, length);
    state->buffered += static_cast<uint32_t>(length);
  }
}

void* md5_end(md5_state* state, void* digest) {
  uint32_t held = state->buffered;
  add_to_count(state, held);
  const uint64_t total = uint64_t(state->total[1]) << 32 | state->total[0];
  size_t size = pad_tail(state->buffer, held, total, state->buffer);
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

size_t md5_parallel_lanes() {
#if defined(__x86_64__)
  return vector_lanes() != 0 ? vector_lanes() : 1;
#else
  return 1;
#endif
}

void md5_limit_parallel_lanes(size_t most) {
#if defined(__x86_64__)
  lane_limit = most;
#else
  (void)most;
#endif
}

void md5_of_strided_buffers(const void* bytes, size_t stride, size_t length,
                            size_t count, void* digests) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  unsigned char* out = static_cast<unsigned char*>(digests);
  size_t i = 0;
#if defined(__x86_64__)
  i = in_lane_groups(count, [&](Compress_lanes* compress, size_t lanes,
                                size_t first, size_t n, auto lane_of) {
    const unsigned char* from[max_lanes];
    for (size_t j = 0; j < lanes; ++j)
      from[j] = p + lane_of(j) * stride;
    unsigned char lane_digests[max_lanes * md5_digest_size];
    digest_lanes(compress, lanes, from, length, lane_digests);
    memcpy(out + first * md5_digest_size, lane_digests, n * md5_digest_size);
  });
#endif
  for (; i < count; ++i)
    md5_of_buffer(p + i * stride, length, out + i * md5_digest_size);
}

void md5_blocks_side_by_side(const unsigned char* const bytes[], size_t length,
                             md5_state* const states[], size_t count) {
  size_t i = 0;
#if defined(__x86_64__)
  i = in_lane_groups(count, [&](Compress_lanes* compress, size_t lanes,
                                size_t first, size_t n, auto lane_of) {
    const unsigned char* from[max_lanes];
    Lane_state state;
    for (size_t j = 0; j < lanes; ++j) {
      const md5_state* s = states[lane_of(j)];
      from[j] = bytes[lane_of(j)];
      state[0][j] = s->a;
      state[1][j] = s->b;
      state[2][j] = s->c;
      state[3][j] = s->d;
    }
    compress(from, length / 64, state);
    for (size_t j = 0; j < n; ++j) {
      md5_state* s = states[first + j];
      s->a = state[0][j];
      s->b = state[1][j];
      s->c = state[2][j];
      s->d = state[3][j];
      add_to_count(s, length & ~size_t(63));
    }
  });
#endif
  for (; i < count; ++i)
    md5_blocks(bytes[i], length, states[i]);
}
