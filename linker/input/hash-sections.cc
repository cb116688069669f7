// The contents of the output's .hash and .gnu.hash sections.
#include <cstring>

#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "common/dynhash.h"
#include "linker/input/dynobj.h"
#include "linker/reloc/target.h"
#include "linker/symbols/symbol.h"

namespace quarn
{

namespace
{

// Read from the link options on every call and passed unchanged to the shared builders by both
// create_ functions.
double
empty_fraction_option()
{
  return link_parameters->options().hash_bucket_empty_fraction();
}

// The tables themselves are built by the shared builders; these hand them
// over in the form the layout code keeps.
void
copy_out(const std::vector<unsigned char>& bytes, unsigned char** pphash, unsigned int* phashlen)
{
  // The shared builders are relied on to return some bytes for any input, so an empty table is
  // treated as a state that cannot occur. Callers therefore always receive a non-null buffer.
  if (bytes.empty())
    quarn_unreachable();
  // Allocated with new[], to match the header's rule that the caller owns *PPHASH.
  unsigned char* p = new unsigned char[bytes.size()];
  std::memcpy(p, bytes.data(), bytes.size());
  *pphash = p;
  *phashlen = static_cast<unsigned int>(bytes.size());
}

} // namespace

// Endianness is a template parameter here but reaches build_sysv_hash_table as a run-time flag.
// Both forms are instantiated at the end of this file.
template<bool big_endian>
void
Dynobj::sized_create_elf_hash_table(const std::vector<uint32_t>& hashcodes,
                                    const std::vector<unsigned int>& dynsym_indexes,
                                    unsigned int nchain, unsigned int entry_size,
                                    double empty_fraction, unsigned char** pphash,
                                    unsigned int* phashlen)
{
  copy_out(build_sysv_hash_table(hashcodes, dynsym_indexes, nchain, entry_size, empty_fraction,
                                 big_endian),
           pphash, phashlen);
}

// Nothing is renumbered here: each symbol keeps the dynamic-symbol index it already has, so those
// indexes must be set before this call. NCHAIN spans the whole dynamic symbol table, local entries
// included; with 3 local entries and 10 globals it is 13.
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
      // Entry k of each list describes the same symbol, hashed with the SysV ELF hash that .hash
      // uses.
      hashcodes.push_back(elf_symbol_hash(sym->name()));
      indexes.push_back(sym->dynsym_index());
    }
  const unsigned int nchain = local_dynsym_count + static_cast<unsigned int>(dynsyms.size());
  const Target& target = link_parameters->target();
  // hash_entry_size is in bits; dividing by 8 gives the entry width in bytes, so 32 becomes 4 and
  // 64 becomes 8.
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
  copy_out(build_gnu_hash_table(hashcodes, symndx, empty_fraction, size, big_endian,
                                new_indexes),
           pphash, phashlen);
}

// Symbols that need no dynamic-symbol value and are undefined, come from a shared object or are
// forced local are left out of .gnu.hash. They take consecutive indexes right after the local
// entries, in list order, and the rest are numbered by the builder from SYMNDX. With 2 local
// entries and [undefined U, defined A, undefined V, defined B], U gets 2, V gets 3 and SYMNDX is
// 4; A and B get 4 and 5 in the builder's order.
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
  // Each pair of address size and byte order has its own instantiation of the builder. Any other
  // size is treated as impossible.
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

  // new_indexes holds one index per hashed symbol, in the order of HASHED, so position i goes back
  // to the symbol whose hash was pushed at position i.
  for (size_t i = 0; i < hashed.size(); ++i)
    hashed[i]->set_dynsym_index(new_indexes[i]);
}

// The template bodies live only in this file, so every form used elsewhere is instantiated here
// explicitly.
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
