// The .hash and .gnu.hash contents, byte for byte: bucket choice, chain
// order, bloom words, renumbering of the dynamic symbols.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "linker/core/parameters.h"
#include "common/dynhash.h"
#include "linker/input/dynobj.h"
#include "linker/reloc/target-select.h"
#include "linker/script/script.h"
#include "linker/symbols/symbol.h"
#include "linker/symbols/symtab.h"
#include "tests/linker/core/forked_child.h"
#include "tests/linker/input/input_support.h"

namespace
{

using namespace quarn;

// The table as words of WIDTH bytes in the given byte order.
std::vector<uint64_t>
words(const unsigned char* p, unsigned int len, unsigned int width, bool big_endian)
{
  std::vector<uint64_t> out;
  for (unsigned int off = 0; off + width <= len; off += width)
    {
      uint64_t v = 0;
      for (unsigned int i = 0; i < width; ++i)
        {
          unsigned int k = big_endian ? i : width - 1 - i;
          v = (v << 8) | p[off + k];
        }
      out.push_back(v);
    }
  return out;
}

TEST(ElfHashTable, BucketsListSymbolsInReverseOrderThroughChains)
{
  // "a" 0x61 and "d" 0x64 share bucket 1 of 3; one leading local entry.
  const std::vector<uint32_t> hashes = { elf_symbol_hash("a"), elf_symbol_hash("b"),
                                         elf_symbol_hash("c"), elf_symbol_hash("d") };
  const std::vector<unsigned int> indexes = { 1, 2, 3, 4 };
  const std::vector<uint64_t> expected = { 3, 5, 3, 4, 2, 0, 0, 0, 0, 1 };
  for (unsigned int entry : { 4U, 8U })
    for (bool big : { false, true })
      {
        unsigned char* p = nullptr;
        unsigned int len = 0;
        if (big)
          Dynobj::sized_create_elf_hash_table<true>(hashes, indexes, 5, entry, 0.0, &p, &len);
        else
          Dynobj::sized_create_elf_hash_table<false>(hashes, indexes, 5, entry, 0.0, &p, &len);
        EXPECT_EQ(len, entry * 10);
        EXPECT_EQ(words(p, len, entry, big), expected) << entry << " " << big;
        delete[] p;
      }
}

TEST(ElfHashTable, EmptyListAndEmptyFraction)
{
  unsigned char* p = nullptr;
  unsigned int len = 0;
  Dynobj::sized_create_elf_hash_table<false>({}, {}, 3, 4, 0.0, &p, &len);
  EXPECT_EQ(words(p, len, 4, false), (std::vector<uint64_t>{ 1, 3, 0, 0, 0, 0 }));
  delete[] p;

  // With half the buckets to stay empty, 8 symbols get 3 buckets, 9 get 17.
  for (unsigned int n : { 8U, 9U })
    {
      std::vector<uint32_t> hashes(n, 7);
      std::vector<unsigned int> indexes;
      for (unsigned int i = 1; i <= n; ++i)
        indexes.push_back(i);
      Dynobj::sized_create_elf_hash_table<false>(hashes, indexes, n + 1, 4, 0.5, &p, &len);
      EXPECT_EQ(words(p, len, 4, false)[0], n == 8 ? 3U : 17U);
      delete[] p;
    }
}

TEST(GnuHashTable, TwoSymbolsInTwoBuckets)
{
  // gnu hash "a" = 0x2b606 (bucket 0), "b" = 0x2b607 (bucket 1); bloom bits
  // 6, 7 and 16 (h >> 5 mod 32) in the 32-bit form, 6, 7 and 24 in the
  // 64-bit form (h >> 6 mod 64).
  const std::vector<uint32_t> hashes = { gnu_symbol_hash("a"), gnu_symbol_hash("b") };
  ASSERT_EQ(hashes[0], 0x2b606U);
  struct Case
  {
    int size;
    bool big;
  };
  for (Case c : { Case{ 32, false }, Case{ 32, true }, Case{ 64, false }, Case{ 64, true } })
    {
      unsigned char* p = nullptr;
      unsigned int len = 0;
      std::vector<unsigned int> indexes;
      if (c.size == 32 && !c.big)
        Dynobj::sized_create_gnu_hash_table<32, false>(hashes, 2, 0.0, &indexes, &p, &len);
      else if (c.size == 32)
        Dynobj::sized_create_gnu_hash_table<32, true>(hashes, 2, 0.0, &indexes, &p, &len);
      else if (!c.big)
        Dynobj::sized_create_gnu_hash_table<64, false>(hashes, 2, 0.0, &indexes, &p, &len);
      else
        Dynobj::sized_create_gnu_hash_table<64, true>(hashes, 2, 0.0, &indexes, &p, &len);
      const unsigned int w = c.size / 8;
      ASSERT_EQ(len, 16 + w + 16) << c.size << c.big;
      EXPECT_EQ(words(p, 16, 4, c.big), (std::vector<uint64_t>{ 2, 2, 1, c.size == 32 ? 5U : 6U }));
      uint64_t bloom = words(p + 16, w, w, c.big)[0];
      EXPECT_EQ(bloom, c.size == 32 ? 0x100c0U : 0x10000c0U) << c.size << c.big;
      EXPECT_EQ(words(p + 16 + w, 16, 4, c.big),
                (std::vector<uint64_t>{ 2, 3, 0x2b607, 0x2b607 }));
      EXPECT_EQ(indexes, (std::vector<unsigned int>{ 2, 3 }));
      delete[] p;
    }
}

TEST(GnuHashTable, BucketsFollowOneAnotherAndChainsEndWithBitZero)
{
  // Five symbols over 3 buckets; hashes chosen by bucket (h mod 3) and with
  // bit 0 set where it must come out cleared.
  const std::vector<uint32_t> hashes = { 0x31, 0x40, 0x2d, 0x9, 0x12 };
  // buckets: 0x31=49 -> 1, 0x40=64 -> 1, 0x2d=45 -> 0, 0x9 -> 0, 0x12=18 -> 0
  unsigned char* p = nullptr;
  unsigned int len = 0;
  std::vector<unsigned int> indexes;
  Dynobj::sized_create_gnu_hash_table<32, false>(hashes, 10, 0.0, &indexes, &p, &len);
  ASSERT_EQ(len, 16U + 4 + 4 * (3 + 5));
  std::vector<uint64_t> all = words(p, len, 4, false);
  EXPECT_EQ(std::vector<uint64_t>(all.begin(), all.begin() + 4),
            (std::vector<uint64_t>{ 3, 10, 1, 5 }));
  // Bucket 0 starts at 10 (three symbols), bucket 1 at 13, bucket 2 empty.
  EXPECT_EQ(std::vector<uint64_t>(all.begin() + 5, all.begin() + 8),
            (std::vector<uint64_t>{ 10, 13, 0 }));
  // Chains in new-index order: 0x2c, 0x8, 0x13 (last of bucket 0), 0x30,
  // 0x41 (last of bucket 1).
  EXPECT_EQ(std::vector<uint64_t>(all.begin() + 8, all.end()),
            (std::vector<uint64_t>{ 0x2c, 0x8, 0x13, 0x30, 0x41 }));
  EXPECT_EQ(indexes, (std::vector<unsigned int>{ 13, 14, 10, 11, 12 }));
  delete[] p;
}

TEST(GnuHashTable, NothingHashed)
{
  for (int size : { 32, 64 })
    {
      unsigned char* p = nullptr;
      unsigned int len = 0;
      std::vector<unsigned int> indexes;
      if (size == 32)
        Dynobj::sized_create_gnu_hash_table<32, false>({}, 7, 0.0, &indexes, &p, &len);
      else
        Dynobj::sized_create_gnu_hash_table<64, false>({}, 7, 0.0, &indexes, &p, &len);
      EXPECT_EQ(len, size == 32 ? 24U : 28U);
      EXPECT_EQ(words(p, 16, 4, false), (std::vector<uint64_t>{ 1, 7, 1, 0 }));
      EXPECT_EQ(std::string(reinterpret_cast<char*>(p) + 16, len - 16),
                std::string(len - 16, '\0'));
      delete[] p;
    }
}

// Through real symbols: undefined ones go first unhashed, the rest are
// renumbered by bucket, and .hash built afterwards sees the new numbers.
TEST(DynamicHashTables, GnuHashRenumbersAndSysvFollows)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "x.o" });
    set_link_target(find_target_by_format_name("elf32-littlearm"));
    Version_script script;
    script.prepare_lookup();
    Global_symbol_table symtab(16, script);
    std::vector<Global_symbol*> syms;
    for (const char* name : { "b", "u1", "a", "u2" })
      {
        Global_symbol* sym;
        if (name[0] == 'u')
          {
            symtab.add_undefined_symbol_from_command_line(name);
            sym = symtab.find_symbol(name, nullptr);
          }
        else
          sym = symtab.define_as_constant(name, nullptr, defined_by_linker, 0, 0, 0, 1, 0, 0,
                                          false, false);
        sym->set_dynsym_index(static_cast<unsigned int>(syms.size()) + 1);
        syms.push_back(sym);
      }
    unsigned char* p;
    unsigned int len;
    Dynobj::create_gnu_hash_table(syms, 1, &p, &len);
    printf("gnu %u:", len);
    for (Global_symbol* sym : syms)
      printf(" %s=%u", sym->name(), sym->dynsym_index());
    printf("\n");
    delete[] p;
    Dynobj::create_elf_hash_table(syms, 1, &p, &len);
    printf("sysv %u:", len);
    for (unsigned int i = 0; i < len; i += 4)
      printf(" %u", p[i] | (p[i + 1] << 8));
    printf("\n");
    delete[] p;
  });
  ASSERT_EQ(o.status, 0) << o.err;
  // u1, u2 unhashed at 1, 2; symndx 3; "a" in bucket 0 (3), "b" in bucket
  // 1 (4). SysV over 3 buckets: u1 and a share bucket 1, b and u2 bucket 2,
  // each listed in reverse list order through the chains.
  EXPECT_EQ(o.out, "gnu 36: b=4 u1=1 a=3 u2=2\n"
                   "sysv 40: 3 5 0 3 2 0 0 4 1 0\n");
}

} // namespace
