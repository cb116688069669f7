/*
 * Computes the two dynamic-table symbol hashes and sizes the bucket array and the .gnu.hash bloom
 * filter from symbol counts.
 */
#include "linker/input/dynhash.h"

namespace quarn
{

uint32_t
elf_symbol_hash(const char* name)
{
  uint32_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p)
    {
      h = (h << 4) + *p;
      // Bits that reach the top nibble are folded back into bits 4-7 and then cleared, so h never
      // exceeds 28 bits.
      uint32_t g = h & 0xf0000000U;
      if (g != 0)
        {
          h ^= g >> 24;
          h ^= g;
        }
    }
  return h;
}

uint32_t
gnu_symbol_hash(const char* name)
{
  uint32_t h = 5381;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p)
    h = h * 33 + *p;
  return h;
}

unsigned int
choose_bucket_count(size_t symbol_count, double empty_fraction, bool for_gnu_hash)
{
  static const unsigned int sizes[] = { 1, 3, 17, 37, 67, 97, 131, 197, 263, 521, 1031,
                                        2053, 4099, 8209, 16411, 32771, 65537, 131101,
                                        262147 };
  const double full = 1.0 - empty_fraction;
  unsigned int result = 1;
  // Keeps the largest candidate whose filled part, size times (1 - empty_fraction), does not
  // exceed the count: with fraction 0.5 and 10 symbols, 17*0.5=8.5 fits but 37*0.5=18.5 does not,
  // giving 17.
  for (unsigned int size : sizes)
    {
      if (size * full > static_cast<double>(symbol_count))
        break;
      result = size;
    }
  if (for_gnu_hash && result < 2)
    result = 2;
  return result;
}

void
gnu_hash_bloom_shape(size_t hashed, bool is_64bit, unsigned int* maskwords,
                     unsigned int* shift2)
{
  unsigned int log2 = 1;
  if (hashed >= 2)
    {
      log2 = 0;
      for (size_t n = hashed; n != 0; n >>= 1)
        ++log2;
    }
  // For 10 hashed symbols there are 4 significant bits and bit 2 is clear, so log2 becomes 6; the
  // 64-bit form gets one mask word and the 32-bit form two, both with shift2 6.
  if (log2 < 3)
    log2 = 5;
  else if ((hashed & (static_cast<size_t>(1) << (log2 - 2))) != 0)
    log2 += 3;
  else
    log2 += 2;
  unsigned int shift1 = is_64bit ? 6 : 5;
  if (is_64bit && log2 == 5)
    log2 = 6;
  *maskwords = 1U << (log2 - shift1);
  *shift2 = log2;
}

} // namespace quarn
