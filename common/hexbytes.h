// Bytes written as pairs of hex digits, as build-id options give them.
#ifndef QUARN_COMMON_HEXBYTES_H
#define QUARN_COMMON_HEXBYTES_H

#include <string>

// DIGITS as bytes: each pair of hex digits (either case) is one byte, and
// ':' or '-' between pairs are skipped.  False, with BYTES unspecified, on
// any other character or a lone digit.
bool parse_hex_bytes(const char* digits, std::string* bytes);

#endif  // QUARN_COMMON_HEXBYTES_H
