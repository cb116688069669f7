// Compressed input debug sections: the legacy ".zdebug" header and the ELF
// compression header, and inflating either.
#ifndef QUARN_LINKER_INPUT_COMPRESSED_H
#define QUARN_LINKER_INPUT_COMPRESSED_H

#include <cstdint>

namespace quarn
{

// Whether NAME begins with ".zdebug".
bool has_zdebug_prefix(const char* name);

// The uncompressed size that a legacy header ("ZLIB" and an 8-byte
// big-endian size) gives; all ones when the contents are too short or lack
// the magic.
uint64_t uncompressed_size_from_header(const unsigned char* contents, uint64_t size);

// Inflates LENGTH bytes of DATA, one or more complete zlib streams back to
// back, into exactly OUTPUT_SIZE bytes at OUTPUT.
bool inflate_concatenated(const unsigned char* data, uint64_t length, unsigned char* output,
                          uint64_t output_size);

// Inflates SIZE bytes at CONTENTS into UNCOMPRESSED_SIZE bytes at BUFFER.
// With SHF_COMPRESSED in SH_FLAGS the contents start with the ELF
// compression header of ADDRESS_SIZE bits; otherwise with the legacy one.
// False when a header does not match or the data does not inflate to
// exactly that size.
bool decompress_input_section(const unsigned char* contents, uint64_t size,
                              unsigned char* buffer, uint64_t uncompressed_size,
                              int address_size, bool big_endian, uint64_t sh_flags);

} // namespace quarn

#endif // QUARN_LINKER_INPUT_COMPRESSED_H
