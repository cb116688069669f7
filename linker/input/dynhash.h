// Hash functions and bucket counts of the dynamic lookup tables (.hash and
// .gnu.hash) that the output's dynamic loader searches.
#ifndef QUARN_LINKER_INPUT_DYNHASH_H
#define QUARN_LINKER_INPUT_DYNHASH_H

#include <cstddef>
#include <cstdint>

namespace quarn
{

// The SysV ELF hash of NAME.
uint32_t elf_symbol_hash(const char* name);

// The .gnu.hash hash of NAME.
uint32_t gnu_symbol_hash(const char* name);

// The number of buckets for SYMBOL_COUNT symbols; EMPTY_FRACTION is the
// --hash-bucket-empty-fraction value. .gnu.hash tables get at least two.
unsigned int choose_bucket_count(size_t symbol_count, double empty_fraction, bool for_gnu_hash);

// The .gnu.hash bloom filter shape for HASHED symbols in the 32-bit or
// 64-bit form: the number of mask words and the second shift.
void gnu_hash_bloom_shape(size_t hashed, bool is_64bit, unsigned int* maskwords,
                          unsigned int* shift2);

} // namespace quarn

#endif // QUARN_LINKER_INPUT_DYNHASH_H
