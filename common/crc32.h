// CRC-32 over the polynomial 0x04C11DB7, most significant bit first, without
// reflection or final XOR (with the initial value 0xffffffff this is the
// CRC-32/MPEG-2 parameter set).

#ifndef QUARN_COMMON_CRC32_H
#define QUARN_COMMON_CRC32_H

#include <cstddef>
#include <cstdint>

// INITIAL updated with LENGTH bytes; the caller chains calls by passing the
// previous result.
uint32_t crc32_msb_first(const void* bytes, size_t length, uint32_t initial);

#endif  // QUARN_COMMON_CRC32_H
