// Hash functions and bucket counts of the dynamic lookup tables (.hash and
// .gnu.hash) that the output's dynamic loader searches.
#ifndef QUARN_COMMON_DYNHASH_H
#define QUARN_COMMON_DYNHASH_H

#include <cstddef>
#include <cstdint>
#include <vector>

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

// The bytes of a .hash table: HASHCODES[i] is the SysV hash of the symbol
// at dynamic index INDEXES[i] (each below NCHAIN); words of ENTRY_SIZE
// bytes (4 or 8).  Empty when an index or the size is out of range.
std::vector<unsigned char> build_sysv_hash_table(const std::vector<uint32_t>& hashcodes,
                                                 const std::vector<unsigned int>& indexes,
                                                 unsigned int nchain, unsigned int entry_size,
                                                 double empty_fraction, bool big_endian);

// The bytes of a .gnu.hash table for SIZE-bit output over the hashed
// symbols, which start at dynamic index SYMNDX; NEW_INDEXES[i] is where the
// symbol of HASHCODES[i] must stand, grouped by bucket.
std::vector<unsigned char> build_gnu_hash_table(const std::vector<uint32_t>& hashcodes,
                                                unsigned int symndx, double empty_fraction,
                                                int size, bool big_endian,
                                                std::vector<unsigned int>* new_indexes);

} // namespace quarn

#endif // QUARN_COMMON_DYNHASH_H
