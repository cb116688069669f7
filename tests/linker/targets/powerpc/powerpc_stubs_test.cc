// PowerPC stub code: for every stub family and flag combination the size
// the stub table reserves is exactly what the writer emits (a mismatch
// would leave a stub overlapping the next or a gap of stale bytes), and a
// few stubs of each family word for word.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "elf/swap.h"
#include "linker/targets/powerpc/powerpc-stubs.h"

namespace
{

using namespace quarn;

constexpr uint64_t toc = 0x10028000;

std::vector<uint32_t>
words_of(const unsigned char* p, unsigned int n, bool big_endian)
{
  std::vector<uint32_t> w;
  for (unsigned int i = 0; i + 4 <= n; i += 4)
    w.push_back(big_endian ? elf::Swap<32, true>::readval(p + i)
                           : elf::Swap<32, false>::readval(p + i));
  return w;
}

template<int size, bool big_endian>
std::vector<uint32_t>
call_words(const Ppc_stub_params& params, const Ppc_call_stub_entry& e,
           const Ppc_call_stub_code& code, uint64_t at)
{
  unsigned char buf[256] = { 0 };
  bool in_range;
  const unsigned int n
      = ppc_write_call_stub<size, big_endian>(params, e, code, buf, at, &in_range);
  return words_of(buf, n, big_endian);
}

template<int size, bool big_endian>
std::vector<uint32_t>
branch_words(const Ppc_stub_params& params, const Ppc_long_branch_entry& e, uint64_t at,
             uint64_t to, uint64_t brlt_offset = 0)
{
  unsigned char buf[256] = { 0 };
  const unsigned int n
      = ppc_write_long_branch_stub<size, big_endian>(params, e, buf, at, to, brlt_offset);
  return words_of(buf, n, big_endian);
}

// Distances from a stub to its PLT slot or destination: near, across a
// 64 KiB boundary, beyond 32 MiB, beyond 2 GiB, beyond 2**34, backwards.
const int64_t distances[] = { 0x100,        0x7ff0,        0x12348,        0x2800000,
                              0x123456780,  0x4000000000,  -0x9008,        -0x87654320,
                              -0x500000000, 0x7fff0000,    0x100000000000, 0x80000000 };

template<int size, bool big_endian>
void
check_all_calls(const Ppc_stub_params& params)
{
  for (int flags = 0; flags < 16; ++flags)
    for (int64_t dist : distances)
      for (uint64_t at : { 0x10000100ULL, 0x10000104ULL })
        {
          Ppc_call_stub_entry e;
          e.stores_r2 = (flags & 1) != 0;
          e.notoc = (flags & 2) != 0;
          e.localentry0 = (flags & 4) != 0;
          Ppc_call_stub_code code;
          code.tls = (flags & 8) != 0;
          // The TOC-relative forms count from the TOC pointer.
          code.plt = (e.notoc || params.prefixed ? at : toc) + dist;
          code.plt &= ~uint64_t(7);
          code.glink_entry = at + (dist & ~int64_t(3));
          code.pic_base = at + 0x8000;
          unsigned char buf[256];
          std::memset(buf, 0, sizeof buf);
          bool in_range;
          const unsigned int written
              = ppc_write_call_stub<size, big_endian>(params, e, code, buf, at, &in_range);
          EXPECT_EQ(ppc_call_stub_size<size>(params, e, code, at), written)
              << "size " << size << " elfv2 " << params.elfv2 << " prefixed "
              << params.prefixed << " thread-safe " << params.thread_safe << " chain "
              << params.static_chain << " pic " << params.pic << " flags " << flags
              << " distance " << std::hex << dist << " at " << at;
        }
}

template<int size, bool big_endian>
void
check_all_branches(const Ppc_stub_params& params)
{
  for (bool notoc : { false, true })
    for (int64_t dist : distances)
      for (uint64_t at : { 0x10000100ULL, 0x10000104ULL })
        {
          Ppc_long_branch_entry e;
          e.notoc = notoc && size == 64;
          bool needs_brlt;
          const unsigned int predicted
              = ppc_long_branch_stub_size<size>(params, e, at, at + dist, &needs_brlt);
          for (uint64_t brlt : { 0x100ULL, 0x18000ULL })
            {
              unsigned char buf[256];
              const unsigned int written = ppc_write_long_branch_stub<size, big_endian>(
                  params, e, buf, at, at + dist, brlt);
              EXPECT_EQ(predicted, written)
                  << "size " << size << " prefixed " << params.prefixed << " pic "
                  << params.pic << " notoc " << notoc << " distance " << std::hex << dist
                  << " at " << at;
            }
        }
}

TEST(Powerpc_stubs, PredictedSizesMatchTheWrittenCode)
{
  // 64-bit ELFv2, with and without prefixed instructions, both byte orders.
  for (bool prefixed : { false, true })
    {
      Ppc_stub_params p;
      p.elfv2 = true;
      p.prefixed = prefixed;
      p.toc = toc;
      check_all_calls<64, false>(p);
      check_all_calls<64, true>(p);
      check_all_branches<64, false>(p);
    }
  // 64-bit ELFv1 with every combination of the thread-safety sequence
  // and the static chain.
  for (int v1 = 0; v1 < 4; ++v1)
    {
      Ppc_stub_params p;
      p.elfv2 = false;
      p.thread_safe = (v1 & 1) != 0;
      p.static_chain = (v1 & 2) != 0;
      p.toc = toc;
      check_all_calls<64, true>(p);
      check_all_branches<64, true>(p);
    }
  // 32-bit, fixed-address and position-independent.
  for (bool pic : { false, true })
    {
      Ppc_stub_params p;
      p.pic = pic;
      check_all_calls<32, true>(p);
      check_all_branches<32, true>(p);
    }
}

TEST(Powerpc_stubs, CallStubWords)
{
  Ppc_stub_params v2;
  v2.toc = toc;
  Ppc_call_stub_entry saves;
  saves.stores_r2 = true;
  Ppc_call_stub_code code;
  code.plt = toc + 0x100;
  // ELFv2, slot at TOC + 0x100, caller keeps no TOC save of its own.
  EXPECT_EQ((std::vector<uint32_t>{ 0xf8410018, 0xe9820100, 0x7d8903a6, 0x4e800420 }),
            (call_words<64, false>(v2, saves, code, 0x10000100)));

  // ELFv1 with the static chain, slot at TOC + 0x7ff0: the r2 and r11
  // loads cross 64 KiB, so r2 is moved first and they use 8 and 16.
  Ppc_stub_params v1 = v2;
  v1.elfv2 = false;
  v1.static_chain = true;
  code.plt = toc + 0x7ff0;
  EXPECT_EQ((std::vector<uint32_t>{ 0xf8410028, 0xe9827ff0, 0x38427ff0, 0x7d8903a6, 0xe9620010,
                                    0xe8420008, 0x4e800420 }),
            (call_words<64, true>(v1, saves, code, 0x10000100)));

  // ELFv1 thread-safe: the glink entry in reach ends cmpldi; bnectr+; b.
  Ppc_stub_params safe = v1;
  safe.static_chain = false;
  safe.thread_safe = true;
  code.plt = toc + 0x100;
  code.glink_entry = 0x10000100 + 0x40;
  std::vector<uint32_t> w = call_words<64, true>(safe, saves, code, 0x10000100);
  ASSERT_EQ(7u, w.size());
  EXPECT_EQ(0x28220000u, w[4]);
  EXPECT_EQ(0x4ce20420u, w[5]);
  EXPECT_EQ(0x48000000u | (0x40 - 24), w[6]);
  // Out of reach it gets the load barrier and a plain bctr.
  code.glink_entry = 0x10000100 + 0x4000000;
  w = call_words<64, true>(safe, saves, code, 0x10000100);
  EXPECT_EQ(0x7d8b6278u, w[3]);
  EXPECT_EQ(0x7c425a14u, w[4]);
  EXPECT_EQ(0x4e800420u, w.back());

  // notoc, slot 100 bytes after the stub.
  Ppc_call_stub_entry notoc;
  notoc.notoc = true;
  code.plt = 0x10000100 + 100;
  EXPECT_EQ((std::vector<uint32_t>{ 0x7d8802a6, 0x429f0005, 0x7d6802a6, 0x7d8803a6,
                                    0xe98b0000 | (100 - 8), 0x7d8903a6, 0x4e800420 }),
            (call_words<64, false>(v2, notoc, code, 0x10000100)));

  // Prefixed, stub at an address that is 4 mod 8: nop, then pld.
  Ppc_stub_params pre = v2;
  pre.prefixed = true;
  Ppc_call_stub_entry plain;
  code.plt = 0x10000104 + 0x1000;
  EXPECT_EQ((std::vector<uint32_t>{ 0x60000000, 0x04100000, 0xe5800000 | 0xffc, 0x7d8903a6,
                                    0x4e800420 }),
            (call_words<64, false>(pre, plain, code, 0x10000104)));

  // 32-bit fixed address: lis/lwz of the slot.
  Ppc_stub_params s32;
  code.plt = 0x10018000;
  EXPECT_EQ((std::vector<uint32_t>{ 0x3d601002, 0x816b8000, 0x7d6903a6, 0x4e800420 }),
            (call_words<32, true>(s32, plain, code, 0x10000100)));
  // 32-bit PIC, slot 0x100 above the GOT pointer: one load; the fourth
  // word of the slot is padding.
  s32.pic = true;
  code.pic_base = 0x10020000;
  code.plt = 0x10020100;
  EXPECT_EQ((std::vector<uint32_t>{ 0x817e0100, 0x7d6903a6, 0x4e800420, 0x60000000 }),
            (call_words<32, true>(s32, plain, code, 0x10000100)));
}

TEST(Powerpc_stubs, FarNotocStubShiftsR12)
{
  // More than 4 GiB away the high half is built in r12 and shifted up
  // with sldi r12,r12,32, which must not touch any other register.
  Ppc_stub_params v2;
  v2.toc = toc;
  Ppc_long_branch_entry notoc;
  notoc.notoc = true;
  const std::vector<uint32_t> w
      = branch_words<64, false>(v2, notoc, 0x10000000, 0x10000000 + 0x123456780);
  EXPECT_EQ((std::vector<uint32_t>{ 0x7d8802a6, 0x429f0005, 0x7d6802a6, 0x7d8803a6, 0x39800001,
                                    0x798c07c6, 0x658c2345, 0x618c6778, 0x7d8b6214, 0x7d8903a6,
                                    0x4e800420 }),
            w);
}

TEST(Powerpc_stubs, LongBranchStubWords)
{
  Ppc_stub_params v2;
  v2.toc = toc;
  Ppc_long_branch_entry plain;
  // In reach: one branch.
  EXPECT_EQ((std::vector<uint32_t>{ 0x48000000 | 0x1000000 }),
            (branch_words<64, false>(v2, plain, 0x10000000, 0x11000000)));
  // Beyond reach: through the .branch_lt slot, TOC-relative.
  EXPECT_EQ((std::vector<uint32_t>{ 0x3d820002, 0xe98c8000, 0x7d8903a6, 0x4e800420 }),
            (branch_words<64, false>(v2, plain, 0x10000000, 0x14000000, 0x18000)));
  // 32-bit PIC, 64 MiB ahead: the bcl form adds d - 8 to the address of
  // the mflr after the bcl.
  Ppc_stub_params pic32;
  pic32.pic = true;
  EXPECT_EQ((std::vector<uint32_t>{ 0x7c0802a6, 0x429f0005, 0x7d8802a6, 0x3d8c0400, 0x398cfff8,
                                    0x7c0803a6, 0x7d8903a6, 0x4e800420 }),
            (branch_words<32, true>(pic32, plain, 0x10000000, 0x14000000)));
  // 32-bit fixed address: lis/addi of the destination.
  Ppc_stub_params abs32;
  EXPECT_EQ((std::vector<uint32_t>{ 0x3d801400, 0x398c0010, 0x7d8903a6, 0x4e800420 }),
            (branch_words<32, true>(abs32, plain, 0x10000000, 0x14000010)));
}

} // namespace
