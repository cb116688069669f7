// BE8 code order, shared by both linkers.
#ifndef QUARN_COMMON_ARM_ARM_BE8_H
#define QUARN_COMMON_ARM_ARM_BE8_H

#include <cstdint>
#include <map>
#include <utility>

namespace quarn
{

// --be8: turns the code of section SHNDX (SIZE bytes at VIEW) into
// little-endian instruction order. Each mapping symbol of the section in
// MAPPING_SYMBOLS ((section, offset) -> 'a', 't' or 'd') starts a span that
// runs to the next one or to the section's end; whole words of 'a' spans
// are reversed and whole halfwords of 't' spans swapped, data is left. A
// mapping symbol beyond the section's end stops the walk: false, with its
// offset in *BAD_OFFSET.
bool arm_be8_convert_section(
    const std::map<std::pair<unsigned int, uint32_t>, char>& mapping_symbols, unsigned int shndx,
    unsigned char* view, uint64_t size, uint64_t* bad_offset);

} // namespace quarn

#endif // QUARN_COMMON_ARM_ARM_BE8_H
