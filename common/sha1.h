// SHA-1 message digest (FIPS 180-1): one-shot, incremental and stream forms.

#ifndef QUARN_COMMON_SHA1_H
#define QUARN_COMMON_SHA1_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr size_t sha1_digest_size = 20;

struct sha1_state {
  uint32_t a, b, c, d, e;
  // Bytes hashed so far, a 64-bit count: total[0] low word, total[1] high.
  uint32_t total[2];
  uint32_t buffered;
  alignas(uint32_t) unsigned char buffer[128];
};

void sha1_begin(sha1_state* state);

// Whether the processor's SHA instructions may do the work where it has
// them (the default); returns whether they now do. Lets tests compare the
// two paths on one machine.
bool sha1_use_processor_instructions(bool allow);

// Adds LENGTH bytes at any address; may be called any number of times.
void sha1_update(const void* bytes, size_t length, sha1_state* state);

// Adds LENGTH bytes (a multiple of 64) as whole blocks, bypassing the
// buffer; nothing may be buffered.
void sha1_blocks(const void* bytes, size_t length, sha1_state* state);

// Pads, finishes and stores the 20-byte digest; returns DIGEST.
void* sha1_end(sha1_state* state, void* digest);

// Stores the current chaining words as a digest, without finishing.
void* sha1_store_digest(const sha1_state* state, void* digest);

// The digest of LENGTH bytes; returns DIGEST.
void* sha1_of_buffer(const void* bytes, size_t length, void* digest);

// The digest of the rest of STREAM: 0 when stored, 1 on a read error
// (DIGEST is then left alone).
int sha1_of_stream(FILE* stream, void* digest);

#endif  // QUARN_COMMON_SHA1_H
