/*
 * Builds the symbol hash sections used for ELF dynamic linking: the System V hash function and
 * table, and the GNU hash function, bucket count, Bloom filter shape and table. The table builders
 * take precomputed hash codes. The GNU builder also reorders symbols so that each bucket's symbols
 * get consecutive dynamic indexes, which it returns through new_indexes. put_word writes each word
 * in the target byte order.
 */
#include "common/dynhash.h"

namespace quarn
{

uint32_t
elf_symbol_hash(const char* name)
{
  uint32_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p)
    {
      // This is the System V ELF hash: each byte is shifted in, and the top four bits are folded
      // back down so the result stays within 28 bits.
      h = (h << 4) + *p;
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
  // This is the GNU hash: h * 33 + c starting from 5381, wrapping at 32 bits.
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
  // Takes the largest size whose used share does not exceed the symbol count. For 100 symbols and
  // empty_fraction 0.5, 197 * 0.5 = 98.5 fits but 263 * 0.5 = 131.5 does not, giving 197.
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
  // log2 becomes the bit length of HASHED, then rises by 3 if the bit below its top bit is set and
  // by 2 otherwise, with 5 as the floor. For 100 symbols (7 bits, bit 5 set) it becomes 10, giving
  // 16 mask words on 64-bit or 32 on 32-bit, and a shift2 of 10.
  unsigned int log2 = 1;
  if (hashed >= 2)
    {
      log2 = 0;
      for (size_t n = hashed; n != 0; n >>= 1)
        ++log2;
    }
  if (log2 < 3)
    log2 = 5;
  else if ((hashed & (static_cast<size_t>(1) << (log2 - 2))) != 0)
    log2 += 3;
  else
    log2 += 2;
  // The filter has 2^log2 bits split into 32- or 64-bit words, so a 64-bit filter with log2 of 5
  // is raised to 6 to fill one whole word.
  unsigned int shift1 = is_64bit ? 6 : 5;
  if (is_64bit && log2 == 5)
    log2 = 6;
  *maskwords = 1U << (log2 - shift1);
  *shift2 = log2;
}

} // namespace quarn

namespace quarn
{

namespace
{

void
put_word(unsigned char* p, uint64_t v, unsigned int bytes, bool big_endian)
{
  // Writes the low BYTES bytes of V, most significant byte first when big-endian.
  for (unsigned int i = 0; i < bytes; ++i)
    p[big_endian ? bytes - 1 - i : i] = static_cast<unsigned char>(v >> (8 * i));
}

} // namespace

std::vector<unsigned char>
build_sysv_hash_table(const std::vector<uint32_t>& hashcodes,
                      const std::vector<unsigned int>& indexes, unsigned int nchain,
                      unsigned int entry_size, double empty_fraction, bool big_endian)
{
  if ((entry_size != 4 && entry_size != 8) || indexes.size() != hashcodes.size())
    return {};
  const unsigned int nbucket = choose_bucket_count(hashcodes.size(), empty_fraction, false);
  std::vector<uint32_t> buckets(nbucket, 0);
  std::vector<uint32_t> chain(nchain, 0);
  for (size_t i = 0; i < hashcodes.size(); ++i)
    {
      unsigned int index = indexes[i];
      // Index 0 is refused because 0 ends a chain, and an index must fit within the NCHAIN chain
      // slots.
      if (index == 0 || index >= nchain)
        return {};
      uint32_t b = hashcodes[i] % nbucket;
      // Each symbol is put at the front of its bucket's chain, so later symbols are found first.
      chain[index] = buckets[b];
      buckets[b] = index;
    }
  // The table is two count words, the buckets and the chain, each ENTRY_SIZE wide, and its total
  // size must fit in 32 bits.
  const uint64_t length = static_cast<uint64_t>(entry_size) * (2 + uint64_t(nbucket) + nchain);
  if (length > 0xffffffffU)
    return {};
  std::vector<unsigned char> out(length);
  unsigned char* p = out.data();
  auto put = [&](uint32_t v) {
    put_word(p, v, entry_size, big_endian);
    p += entry_size;
  };
  put(nbucket);
  put(nchain);
  for (uint32_t v : buckets)
    put(v);
  for (uint32_t v : chain)
    put(v);
  return out;
}

std::vector<unsigned char>
build_gnu_hash_table(const std::vector<uint32_t>& hashcodes, unsigned int symndx,
                     double empty_fraction, int size, bool big_endian,
                     std::vector<unsigned int>* new_indexes)
{
  const unsigned int word_bytes = size / 8;
  const unsigned int n = static_cast<unsigned int>(hashcodes.size());
  new_indexes->assign(n, 0);
  if (n == 0)
    {
      // One empty bucket and a bloom word of zeros: every look-up fails.
      std::vector<unsigned char> out(16 + word_bytes + 4, 0);
      // The header is one bucket, SYMNDX, one mask word and shift2 0; the bucket and the Bloom
      // word stay zero.
      put_word(out.data(), 1, 4, big_endian);
      put_word(out.data() + 4, symndx, 4, big_endian);
      put_word(out.data() + 8, 1, 4, big_endian);
      return out;
    }

  const unsigned int nbucket = choose_bucket_count(n, empty_fraction, true);
  unsigned int maskwords;
  unsigned int shift2;
  gnu_hash_bloom_shape(n, size == 64, &maskwords, &shift2);
  const unsigned int word_bits = size;
  const unsigned int maskbits = maskwords * word_bits;

  // This is a counting sort: the symbols of bucket b take consecutive indexes from first[b],
  // counting up from SYMNDX. For example, with SYMNDX 5 and counts 2, 0, 1, the firsts are 5, 7
  // and 7.
  std::vector<uint32_t> counts(nbucket, 0);
  for (uint32_t h : hashcodes)
    ++counts[h % nbucket];
  std::vector<uint32_t> first(nbucket, 0);
  std::vector<uint32_t> next_index(nbucket, 0);
  uint32_t running = symndx;
  for (unsigned int b = 0; b < nbucket; ++b)
    {
      first[b] = running;
      next_index[b] = running;
      running += counts[b];
    }

  // The layout is a 16-byte header, then the Bloom filter, then 4-byte buckets, then one 4-byte
  // chain word per symbol.
  const uint64_t length = 16 + maskbits / 8 + 4 * (static_cast<uint64_t>(nbucket) + n);
  if (length > 0xffffffffU)
    return {};
  std::vector<unsigned char> out(length, 0);
  unsigned char* phash = out.data();
  put_word(phash, nbucket, 4, big_endian);
  put_word(phash + 4, symndx, 4, big_endian);
  put_word(phash + 8, maskwords, 4, big_endian);
  put_word(phash + 12, shift2, 4, big_endian);
  std::vector<uint64_t> bloom(maskwords, 0);
  unsigned char* pbuckets = phash + 16 + maskbits / 8;
  for (unsigned int b = 0; b < nbucket; ++b)
    put_word(pbuckets + 4 * b, counts[b] != 0 ? first[b] : 0, 4, big_endian);
  unsigned char* pchain = pbuckets + 4 * nbucket;

  for (unsigned int i = 0; i < n; ++i)
    {
      const uint32_t h = hashcodes[i];
      const uint32_t b = h % nbucket;
      // The symbol's new dynamic index, which is also returned through new_indexes.
      const uint32_t index = next_index[b]++;
      // A chain word holds the hash with bit 0 cleared, and bit 0 set marks the last symbol of its
      // bucket.
      uint32_t chainval = h & ~1U;
      if (next_index[b] == first[b] + counts[b])
        chainval |= 1;  // the last of its bucket
      put_word(pchain + 4 * (index - symndx), chainval, 4, big_endian);
      // Each symbol sets two bits in one Bloom word: one from the hash and one from the hash
      // shifted by shift2.
      uint64_t& word = bloom[(h / word_bits) % maskwords];
      word |= static_cast<uint64_t>(1) << (h % word_bits);
      word |= static_cast<uint64_t>(1) << ((h >> shift2) % word_bits);
      (*new_indexes)[i] = index;
    }
  // The filter is written only after every symbol has set its bits.
  for (unsigned int w = 0; w < maskwords; ++w)
    put_word(phash + 16 + w * word_bytes, bloom[w], word_bytes, big_endian);
  return out;
}

} // namespace quarn
