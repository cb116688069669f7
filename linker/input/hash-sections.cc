// The contents of the output's .hash and .gnu.hash sections.
#include <cstring>

#include "elf/swap.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/dynhash.h"
#include "linker/input/dynobj.h"
#include "linker/reloc/target.h"
#include "linker/symbols/symbol.h"

namespace quarn
{

namespace
{

double
empty_fraction_option()
{
  return link_parameters->options().hash_bucket_empty_fraction();
}

template<int size, bool big_endian>
void
write_word(unsigned char* p, uint64_t v)
{
  elf::Swap<size, big_endian>::writeval(p, static_cast<typename elf::Valtype_for<size>::type>(v));
}

} // namespace

template<bool big_endian>
void
Dynobj::sized_create_elf_hash_table(const std::vector<uint32_t>& hashcodes,
                                    const std::vector<unsigned int>& dynsym_indexes,
                                    unsigned int nchain, unsigned int entry_size,
                                    double empty_fraction, unsigned char** pphash,
                                    unsigned int* phashlen)
{
  if (entry_size != 4 && entry_size != 8)
    quarn_unreachable();
  const unsigned int nbucket = choose_bucket_count(hashcodes.size(), empty_fraction, false);
  std::vector<uint32_t> buckets(nbucket, 0);
  std::vector<uint32_t> chain(nchain, 0);
  for (size_t i = 0; i < hashcodes.size(); ++i)
    {
      unsigned int index = dynsym_indexes[i];
      if (index == 0 || index >= nchain)
        quarn_unreachable();
      uint32_t b = hashcodes[i] % nbucket;
      chain[index] = buckets[b];
      buckets[b] = index;
    }

  const uint64_t length = static_cast<uint64_t>(entry_size) * (2 + nbucket + nchain);
  if (length > 0xffffffffU)
    quarn_unreachable();
  unsigned char* phash = new unsigned char[length];
  unsigned char* p = phash;
  auto put = [&p, entry_size](uint32_t v) {
    if (entry_size == 4)
      write_word<32, big_endian>(p, v);
    else
      write_word<64, big_endian>(p, v);
    p += entry_size;
  };
  put(nbucket);
  put(nchain);
  for (uint32_t v : buckets)
    put(v);
  for (uint32_t v : chain)
    put(v);
  if (static_cast<uint64_t>(p - phash) != length)
    quarn_unreachable();
  *pphash = phash;
  *phashlen = static_cast<unsigned int>(length);
}

void
Dynobj::create_elf_hash_table(const std::vector<Global_symbol*>& dynsyms,
                              unsigned int local_dynsym_count, unsigned char** pphash,
                              unsigned int* phashlen)
{
  std::vector<uint32_t> hashcodes;
  std::vector<unsigned int> indexes;
  hashcodes.reserve(dynsyms.size());
  indexes.reserve(dynsyms.size());
  for (const Global_symbol* sym : dynsyms)
    {
      hashcodes.push_back(elf_symbol_hash(sym->name()));
      indexes.push_back(sym->dynsym_index());
    }
  const unsigned int nchain = local_dynsym_count + static_cast<unsigned int>(dynsyms.size());
  const Target& target = link_parameters->target();
  if (target.is_big_endian())
    sized_create_elf_hash_table<true>(hashcodes, indexes, nchain, target.hash_entry_size() / 8,
                                      empty_fraction_option(), pphash, phashlen);
  else
    sized_create_elf_hash_table<false>(hashcodes, indexes, nchain, target.hash_entry_size() / 8,
                                       empty_fraction_option(), pphash, phashlen);
}

template<int size, bool big_endian>
void
Dynobj::sized_create_gnu_hash_table(const std::vector<uint32_t>& hashcodes,
                                    unsigned int symndx, double empty_fraction,
                                    std::vector<unsigned int>* new_indexes,
                                    unsigned char** pphash, unsigned int* phashlen)
{
  const unsigned int word_bytes = size / 8;
  const unsigned int n = static_cast<unsigned int>(hashcodes.size());
  new_indexes->assign(n, 0);
  if (n == 0)
    {
      const unsigned int length = 16 + word_bytes + 4;
      unsigned char* phash = new unsigned char[length];
      write_word<32, big_endian>(phash, 1);
      write_word<32, big_endian>(phash + 4, symndx);
      write_word<32, big_endian>(phash + 8, 1);
      write_word<32, big_endian>(phash + 12, 0);
      write_word<size, big_endian>(phash + 16, 0);
      write_word<32, big_endian>(phash + 16 + word_bytes, 0);
      *pphash = phash;
      *phashlen = length;
      return;
    }

  const unsigned int nbucket = choose_bucket_count(n, empty_fraction, true);
  unsigned int maskwords;
  unsigned int shift2;
  gnu_hash_bloom_shape(n, size == 64, &maskwords, &shift2);
  const unsigned int word_bits = size;
  const unsigned int maskbits = maskwords * word_bits;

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

  const uint64_t length = 16 + maskbits / 8 + 4 * (static_cast<uint64_t>(nbucket) + n);
  if (length > 0xffffffffU)
    quarn_unreachable();
  unsigned char* phash = new unsigned char[length];
  std::memset(phash, 0, length);
  write_word<32, big_endian>(phash, nbucket);
  write_word<32, big_endian>(phash + 4, symndx);
  write_word<32, big_endian>(phash + 8, maskwords);
  write_word<32, big_endian>(phash + 12, shift2);
  std::vector<uint64_t> bloom(maskwords, 0);
  unsigned char* pbuckets = phash + 16 + maskbits / 8;
  for (unsigned int b = 0; b < nbucket; ++b)
    write_word<32, big_endian>(pbuckets + 4 * b, counts[b] != 0 ? first[b] : 0);
  unsigned char* pchain = pbuckets + 4 * nbucket;

  for (unsigned int i = 0; i < n; ++i)
    {
      const uint32_t h = hashcodes[i];
      const uint32_t b = h % nbucket;
      const uint32_t index = next_index[b]++;
      uint32_t chainval = h & ~1U;
      if (next_index[b] == first[b] + counts[b])
        chainval |= 1;
      write_word<32, big_endian>(pchain + 4 * (index - symndx), chainval);
      uint64_t& word = bloom[(h / word_bits) % maskwords];
      word |= static_cast<uint64_t>(1) << (h % word_bits);
      word |= static_cast<uint64_t>(1) << ((h >> shift2) % word_bits);
      (*new_indexes)[i] = index;
    }
  for (unsigned int w = 0; w < maskwords; ++w)
    write_word<size, big_endian>(phash + 16 + w * word_bytes, bloom[w]);

  *pphash = phash;
  *phashlen = static_cast<unsigned int>(length);
}

void
Dynobj::create_gnu_hash_table(const std::vector<Global_symbol*>& dynsyms,
                              unsigned int local_dynsym_count, unsigned char** pphash,
                              unsigned int* phashlen)
{
  // Symbols the loader never looks up by name come first, unhashed.
  std::vector<Global_symbol*> hashed;
  std::vector<uint32_t> hashcodes;
  unsigned int unhashed = 0;
  for (Global_symbol* sym : dynsyms)
    {
      if (!sym->needs_dynsym_value()
          && (sym->is_undefined() || sym->is_from_dynobj() || sym->is_forced_local()))
        sym->set_dynsym_index(local_dynsym_count + unhashed++);
      else
        {
          hashed.push_back(sym);
          hashcodes.push_back(gnu_symbol_hash(sym->name()));
        }
    }
  const unsigned int symndx = local_dynsym_count + unhashed;

  std::vector<unsigned int> new_indexes;
  const Target& target = link_parameters->target();
  const double fraction = empty_fraction_option();
  const int size = target.get_size();
  const bool big_endian = target.is_big_endian();
  if (size == 32 && !big_endian)
    sized_create_gnu_hash_table<32, false>(hashcodes, symndx, fraction, &new_indexes, pphash,
                                           phashlen);
  else if (size == 32 && big_endian)
    sized_create_gnu_hash_table<32, true>(hashcodes, symndx, fraction, &new_indexes, pphash,
                                          phashlen);
  else if (size == 64 && !big_endian)
    sized_create_gnu_hash_table<64, false>(hashcodes, symndx, fraction, &new_indexes, pphash,
                                           phashlen);
  else if (size == 64 && big_endian)
    sized_create_gnu_hash_table<64, true>(hashcodes, symndx, fraction, &new_indexes, pphash,
                                          phashlen);
  else
    quarn_unreachable();

  for (size_t i = 0; i < hashed.size(); ++i)
    hashed[i]->set_dynsym_index(new_indexes[i]);
}

template void Dynobj::sized_create_elf_hash_table<false>(const std::vector<uint32_t>&,
                                                         const std::vector<unsigned int>&,
                                                         unsigned int, unsigned int, double,
                                                         unsigned char**, unsigned int*);
template void Dynobj::sized_create_elf_hash_table<true>(const std::vector<uint32_t>&,
                                                        const std::vector<unsigned int>&,
                                                        unsigned int, unsigned int, double,
                                                        unsigned char**, unsigned int*);

#define QUARN_INSTANTIATE_GNU_HASH(size, big_endian)                                         \
  template void Dynobj::sized_create_gnu_hash_table<size, big_endian>(                      \
      const std::vector<uint32_t>&, unsigned int, double, std::vector<unsigned int>*,       \
      unsigned char**, unsigned int*);

QUARN_INSTANTIATE_GNU_HASH(32, false)
QUARN_INSTANTIATE_GNU_HASH(32, true)
QUARN_INSTANTIATE_GNU_HASH(64, false)
QUARN_INSTANTIATE_GNU_HASH(64, true)

} // namespace quarn
