// MD5 message digest (RFC 1321): one-shot, incremental and stream forms.

#ifndef QUARN_COMMON_MD5_H
#define QUARN_COMMON_MD5_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr size_t md5_digest_size = 16;

struct md5_state {
  uint32_t a, b, c, d;
  // Bytes hashed so far, a 64-bit count: total[0] low word, total[1] high.
  uint32_t total[2];
  uint32_t buffered;
  alignas(uint32_t) unsigned char buffer[128];
};

void md5_begin(md5_state* state);

// Adds LENGTH bytes at any address; may be called any number of times.
void md5_update(const void* bytes, size_t length, md5_state* state);

// Adds LENGTH bytes (a multiple of 64) as whole blocks, bypassing the
// buffer; nothing may be buffered.
void md5_blocks(const void* bytes, size_t length, md5_state* state);

// Pads, finishes and stores the 16-byte digest; returns DIGEST.
void* md5_end(md5_state* state, void* digest);

// Stores the current chaining words as a digest, without finishing.
void* md5_store_digest(const md5_state* state, void* digest);

// The digest of LENGTH bytes; returns DIGEST.
void* md5_of_buffer(const void* bytes, size_t length, void* digest);

// The digests of COUNT buffers of LENGTH bytes each, the I-th starting at
// BYTES + I * STRIDE, stored one after another at DIGESTS (16 bytes each).
// The same as COUNT calls of md5_of_buffer, but several buffers go through
// the processor's vector unit at once where it has one: one MD5 stream waits
// on each step's result and leaves most of a core idle.
void md5_of_strided_buffers(const void* bytes, size_t stride, size_t length,
                            size_t count, void* digests);

// Adds LENGTH bytes (a multiple of 64) at BYTES[I] to each of COUNT
// states, as COUNT calls of md5_blocks would, several side by side in the
// vector unit where the processor has one. Nothing may be buffered.
void md5_blocks_side_by_side(const unsigned char* const bytes[], size_t length,
                             md5_state* const states[], size_t count);
// How many buffers md5_of_strided_buffers hashes at once on this processor.
size_t md5_parallel_lanes();

// Hashes at most MOST buffers at once from now on (fewer than 8: one at a
// time), so that tests can reach each way of hashing on one processor. Not
// for use while another thread hashes.
void md5_limit_parallel_lanes(size_t most);

// The digest of the rest of STREAM: 0 when stored, 1 on a read error
// (DIGEST is then left alone).
int md5_of_stream(FILE* stream, void* digest);

#endif  // QUARN_COMMON_MD5_H
