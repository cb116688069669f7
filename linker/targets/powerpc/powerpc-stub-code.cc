// The instructions of PLT call stubs and long-branch stubs, 32- and 64-bit.
// Every stub is written at its own offset; the sizes the stub table
// predicts for placing are exactly what these writers emit.
#include <cstring>

#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/output-kind.h"
#include "linker/core/quarn.h"
#include "linker/output/output-file.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/powerpc/powerpc-stubs.h"

namespace quarn
{

namespace
{

constexpr uint32_t nop = 0x60000000;
constexpr uint32_t mtctr_r12 = 0x7d8903a6;
constexpr uint32_t bctr = 0x4e800420;
constexpr uint32_t bctrl = 0x4e800421;
constexpr uint32_t blr = 0x4e800020;
constexpr uint32_t b_insn = 0x48000000;
constexpr uint32_t mflr_r11 = 0x7d6802a6;
constexpr uint32_t mflr_r12 = 0x7d8802a6;
constexpr uint32_t mtlr_r11 = 0x7d6803a6;
constexpr uint32_t mtlr_r12 = 0x7d8803a6;
constexpr uint32_t bcl = 0x429f0005;
constexpr uint32_t ldx_r12 = 0x7d8b602a;
constexpr uint32_t add_r12 = 0x7d8b6214;
constexpr uint32_t sldi_r11_34 = 0x796b1746;
// sldi r12,r12,32 (rldicr r12,r12,32,31).
constexpr uint32_t sldi_r12_32 = 0x798c07c6;
constexpr uint32_t cmpldi_r2 = 0x28220000;
constexpr uint32_t bnectr_hint = 0x4ce20420;

// Stores words at consecutive positions, tracking the address.
template<bool big_endian>
struct Emitter
{
  unsigned char* p;
  uint64_t at;

  void put(uint32_t w)
  {
    elf::Swap<32, big_endian>::writeval(this->p, w);
    this->p += 4;
    this->at += 4;
  }
};

// Tests whether V, read as a signed 64-bit value, lies in [-2^33, 2^33), the reach of a prefixed
// instruction's 34-bit field; for example, V = -1 wraps to 2^33 - 1 after the add and passes.
bool
fits_signed34(uint64_t v)
{ return v + (uint64_t(1) << 33) < (uint64_t(1) << 34); }

// The address OFF from the emitter's position (a PLT slot's contents when
// LOAD), into r12, with prefixed instructions.
template<bool big_endian>
void
build_prefixed_offset(Emitter<big_endian>* e, uint64_t off, bool load)
{
  // ODD is 4 when the stub position is 4 past an 8-byte boundary. In that case a leading nop moves
  // the prefixed pair onto the boundary, 4 bytes nearer the target, hence OFF - ODD. For example,
  // at = 0x1004 and off = 0x100 gives a nop, then the pair at 0x1008 with v = 0xfc.
  const uint64_t odd = e->at & 4;
  // PRE and SUF are the prefix and suffix words of the prefixed instruction, chosen by LOAD; the
  // offset's bits are ORed into them.
  const uint32_t pre = load ? 0x04100000 : 0x06100000;
  const uint32_t suf = load ? 0xe5800000 : 0x39800000;
  if (fits_signed34(off - odd))
    {
      const uint64_t v = off - odd;
      if (odd != 0)
        e->put(nop);
      e->put(pre | static_cast<uint32_t>((v >> 16) & 0x3ffff));
      e->put(suf | ppc_lo(v));
      return;
    }
  // W is the offset from the prefixed pair to the target. The pair sits at at+4 when ODD is set
  // and at at+8 otherwise, so the distance is OFF + ODD - 8 in both cases.
  const uint64_t w = off + odd - 8;
  if (w + (uint64_t(0x20002) << 32) < (uint64_t(0x40004) << 32))
    {
      // Adding 2^33 before the shift rounds the high part up, to cancel the sign-extension of the
      // low 34 bits that the pair adds in.
      e->put(0x39600000 | static_cast<uint32_t>(((w + (uint64_t(1) << 33)) >> 34) & 0xffff));
      const uint32_t pw = 0x06100000 | static_cast<uint32_t>((w >> 16) & 0x3ffff);
      // Only the word order changes with ODD, so that the pair stays on an 8-byte boundary. The
      // final ldx or add joins the shifted high part in r11 with the pair's result in r12.
      if (odd != 0)
        {
          e->put(pw);
          e->put(0x39800000 | ppc_lo(w));
          e->put(sldi_r11_34);
        }
      else
        {
          e->put(sldi_r11_34);
          e->put(pw);
          e->put(0x39800000 | ppc_lo(w));
        }
      e->put(load ? ldx_r12 : add_r12);
      return;
    }
  // Here the high part needs two words, so the pair sits at at+12 when ODD is set (after the
  // shift) and at at+8 otherwise, giving OFF - ODD - 8.
  const uint64_t u = off - odd - 8;
  e->put(0x3d600000 | static_cast<uint32_t>((u + (uint64_t(1) << 33)) >> 50));
  e->put(0x616b0000 | static_cast<uint32_t>(((u + (uint64_t(1) << 33)) >> 34) & 0xffff));
  const uint32_t pu = 0x06100000 | static_cast<uint32_t>((u >> 16) & 0x3ffff);
  if (odd != 0)
    {
      e->put(sldi_r11_34);
      e->put(pu);
      e->put(0x39800000 | ppc_lo(u));
    }
  else
    {
      e->put(pu);
      e->put(0x39800000 | ppc_lo(u));
      e->put(sldi_r11_34);
    }
  e->put(load ? ldx_r12 : add_r12);
}

// The same without prefixed instructions: bcl gives the stub's own
// address; OFF counts from the instruction after the bcl.
template<bool big_endian>
void
build_bcl_offset(Emitter<big_endian>* e, uint64_t off, bool load)
{
  // r12 keeps the link register across the bcl, and the bcl sets it to the next instruction. r11
  // receives that address, which the offsets below count from, and the old link register is then
  // restored.
  e->put(mflr_r12);
  e->put(bcl);
  e->put(mflr_r11);
  e->put(mtlr_r12);
  // A signed 16-bit offset takes one word relative to r11. A signed 32-bit offset splits into
  // ha/lo halves added to r11.
  if (off + 0x8000 < 0x10000)
    {
      e->put((load ? 0xe98b0000 : 0x398b0000) | ppc_lo(off));
      return;
    }
  if (off + 0x80008000ULL < 0x100000000ULL)
    {
      e->put(0x3d8b0000 | ppc_ha(off));
      e->put((load ? 0xe98c0000 : 0x398c0000) | ppc_lo(off));
      return;
    }
  // For larger offsets the full 64-bit value is built in r12 and then joined to r11 by ldx or add.
  // Zero 16-bit pieces are skipped, which far_offset_extra mirrors for sizing.
  const uint32_t hi = static_cast<uint32_t>(off >> 32);
  const uint32_t lw = static_cast<uint32_t>(off);
  // If the upper 32 bits fit a signed 16-bit value, one word sets them; the shift is skipped when
  // they are zero.
  if (off + (uint64_t(1) << 47) < (uint64_t(1) << 48))
    {
      e->put(0x39800000 | (hi & 0xffff));
      if (hi != 0)
        e->put(sldi_r12_32);
    }
  else
    {
      e->put(0x3d800000 | (hi >> 16));
      if ((hi & 0xffff) != 0)
        e->put(0x618c0000 | (hi & 0xffff));
      e->put(sldi_r12_32);
    }
  if ((lw >> 16) != 0)
    e->put(0x658c0000 | (lw >> 16));
  if ((lw & 0xffff) != 0)
    e->put(0x618c0000 | (lw & 0xffff));
  e->put(load ? ldx_r12 : add_r12);
}

// The bytes a far pc-relative address load adds past its first part:
// sizing for build_bcl_offset's last case.
unsigned int
far_offset_extra(uint64_t off)
{
  // Counts the words for the upper 32 bits (one or two, plus the shift) and for each nonzero lower
  // 16-bit piece. The caller's base size already includes one of these words.
  unsigned int n = 0;
  const int64_t hi = static_cast<int32_t>(static_cast<uint32_t>(off >> 32));
  if (hi < -0x8000 || hi > 0x7fff)
    n += 4 + ((hi & 0xffff) != 0 ? 4 : 0);
  else if (hi != 0)
    n += 4;
  if (((off >> 16) & 0xffff) != 0)
    n += 4;
  if ((off & 0xffff) != 0)
    n += 4;
  return n;
}

// Applies the same range test as build_prefixed_offset's second case, with its W written as D +
// ODD - 8.
bool
fits_prefixed_pair(uint64_t d, uint64_t odd)
{ return (d + odd - 8) + (uint64_t(0x20002) << 32) < (uint64_t(0x40004) << 32); }

// The head bytes of a 64-bit call stub and those of them before its
// address computation.
unsigned int
call_stub_head(const Ppc_call_stub_entry& e, bool tls, unsigned int* before)
{
  // H counts the bytes the stub adds beyond the address load and branch. For a TLS stub these are
  // 28 bytes of lead-in, 4 more for the r2 save, and for the 56 case 8 more for the link-register
  // save plus 16 for the longer tail. The tail bytes come after the address computation, so BEFORE
  // drops them.
  unsigned int h;
  if (tls)
    h = !e.stores_r2 ? 28 : (e.localentry0 ? 32 : 56);
  else
    h = e.stores_r2 ? 4 : 0;
  *before = h <= 32 ? h : h - 16;
  return h;
}

} // namespace

template<int size>
unsigned int
ppc_call_stub_size(const Ppc_stub_params& params, const Ppc_call_stub_entry& e,
                   const Ppc_call_stub_code& code, uint64_t at)
{
  // The 32-bit sizes are fixed: the writer pads every 32-bit call stub to 16 bytes, after 32 bytes
  // of TLS lead-in.
  if (size == 32)
    return code.tls ? 48 : 16;
  unsigned int pre;
  const unsigned int h = call_stub_head(e, code.tls, &pre);
  if (params.prefixed)
    {
      // Q is where the address computation starts, and its alignment picks the same case
      // build_prefixed_offset picks. For example, the direct case is the optional nop, the pair,
      // mtctr and bctr: ODD + 16 bytes.
      const uint64_t q = at + pre;
      const uint64_t odd = q & 4;
      const uint64_t d = code.plt - q;
      if (fits_signed34(d - odd))
        return h + static_cast<unsigned int>(odd) + 16;
      return h + (fits_prefixed_pair(d, odd) ? 28 : 32);
    }
  // ELFv1 has no notoc calls: such an entry is an error, written (and so
  // sized) in the TOC-relative form.
  if (e.notoc && params.elfv2)
    {
      // The offset counts from 8 bytes past the start of the bcl sequence, which is where the
      // bcl's link value points. The cases cost 16 (bcl sequence) + 4 or 8 (address) + 8 (mtctr,
      // bctr), or more for a far offset.
      const uint64_t d = code.plt - (at + pre + 8);
      if (d + 0x8000 < 0x10000)
        return h + 28;
      if (d + 0x80008000ULL < 0x100000000ULL)
        return h + 32;
      return h + 32 + far_offset_extra(d);
    }
  const uint32_t t = static_cast<uint32_t>(code.plt - (params.toc - ppc_toc_bias));
  // The smaller count is the one-word load followed by mtctr and bctr; the larger adds the
  // high-part word.
  unsigned int n = h + (t < 0x10000 ? 12 : 16);
  if (!params.elfv2)
    {
      const unsigned int s = params.static_chain ? 1 : 0;
      // ELFv1 stubs also load r2 and, with a static chain, r11. Thread-safe stubs add two more
      // words: either the r2 test and branch, or the two words after mtctr.
      n += 4 * (1 + s + 2 * (params.thread_safe ? 1 : 0));
      // When the r2 and r11 loads at T+8 and beyond cross into another 64K block, the writer adds
      // a word that moves the base.
      if (((t + 8 + 8 * s) >> 16) != (t >> 16))
        n += 4;
    }
  return n;
}

template<int size>
unsigned int
ppc_long_branch_stub_size(const Ppc_stub_params& params, const Ppc_long_branch_entry& e,
                          uint64_t at, uint64_t to, bool* needs_brlt)
{
  *needs_brlt = false;
  const uint64_t d = to - at;
  if (size == 32)
    {
      // Within a signed 26-bit displacement (±32 MiB) a single b reaches. Otherwise the stub is 8
      // words when PIC and 4 words when absolute.
      if (d + 0x2000000 < 0x4000000)
        return 4;
      return params.pic ? 32 : 16;
    }
  const uint64_t odd = at & 4;
  if (!e.notoc && ppc_branch_reaches(at, to))
    return 4;
  if (params.prefixed)
    {
      // The pair is followed by b when it reaches from after the pair, else by mtctr and bctr. The
      // ODD bytes are the alignment nop.
      if (fits_signed34(d - odd))
        return static_cast<unsigned int>(odd)
               + (ppc_branch_reaches(at + odd + 8, to) ? 12 : 16);
      return fits_prefixed_pair(d, odd) ? 28 : 32;
    }
  if (e.notoc)
    {
      // The offset counts from the bcl's return address. A short offset costs 24 bytes: 16 for the
      // bcl sequence, one add word, and a b that reaches, since the target is within 32K.
      const uint64_t v = d - 8;
      if (v + 0x8000 < 0x10000)
        return 24;
      if (v + 0x80008000ULL < 0x100000000ULL)
        return ppc_branch_reaches(at + 24, to) ? 28 : 32;
      return 32 + far_offset_extra(v);
    }
  *needs_brlt = true;
  return 16;
}

template<int size, bool big_endian>
unsigned int
ppc_write_call_stub(const Ppc_stub_params& params, const Ppc_call_stub_entry& e,
                    const Ppc_call_stub_code& code, unsigned char* p, uint64_t q,
                    bool* in_range)
{
  Emitter<big_endian> em{ p, q };
  const uint64_t plt = code.plt;
  *in_range = true;
  if (size == 32)
    {
      // The 32-bit TLS lead-in is eight fixed words, and the call then starts at START.
      if (code.tls)
        for (uint32_t w : { 0x81630000u, 0x81830004u, 0x7c601b78u, 0x2c0b0000u, 0x7c6c1214u,
                            0x4d820020u, 0x7c030378u, nop })
          em.put(w);
      const uint64_t start = em.at;
      if (params.pic)
        {
          const uint64_t d = plt - code.pic_base;
          // In the PIC case the slot is addressed from the PIC base register. One word suffices
          // when the high-adjusted part is zero.
          if (ppc_ha(d) != 0)
            {
              em.put(0x3d7e0000 | ppc_ha(d));
              em.put(0x816b0000 | ppc_lo(d));
            }
          else
            em.put(0x817e0000 | ppc_lo(d));
        }
      else
        {
          em.put(0x3d600000 | ppc_ha(plt));
          em.put(0x816b0000 | ppc_lo(plt));
        }
      em.put(0x7d6903a6);
      em.put(bctr);
      // A one-word load leaves the last of the 16 bytes unused.
      while (em.at - start < 16)
        em.put(nop);
      return static_cast<unsigned int>(em.at - q);
    }

  const bool v2 = params.elfv2;
  // Only a TLS stub that saves r2 for a callee without localentry0 uses bctrl. It saves the link
  // register first and restores r2 and the link register after the call.
  const bool lr_saved = code.tls && e.stores_r2 && !e.localentry0;
  if (code.tls)
    {
      for (uint32_t w : { 0xe9630000u, 0xe9830008u, 0x7c601b78u, 0x2c2b0000u, 0x7c6c6a14u,
                          0x4d820020u, 0x7c030378u })
        em.put(w);
      if (lr_saved)
        {
          em.put(mflr_r11);
          em.put(v2 ? 0xf9610008 : 0xf9610020);
        }
    }
  if (e.stores_r2)
    em.put(v2 ? 0xf8410018 : 0xf8410028);
  if (params.prefixed)
    {
      build_prefixed_offset(&em, plt - em.at, true);
      em.put(mtctr_r12);
    }
  else if (v2)
    {
      if (e.notoc)
        build_bcl_offset(&em, plt - (em.at + 8), true);
      else
        {
          const uint64_t d = plt - params.toc;
          // The offset must fit a signed 32-bit ha/lo pair and be a multiple of 8. Otherwise
          // IN_RANGE is cleared, but the code is still written so the stub keeps its size.
          if (d + 0x80008000ULL >= 0x100000000ULL || (d & 7) != 0)
            *in_range = false;
          if (ppc_ha(d) != 0)
            {
              em.put(0x3d820000 | ppc_ha(d));
              em.put(0xe98c0000 | ppc_lo(d));
            }
          else
            em.put(0xe9820000 | ppc_lo(d));
        }
      em.put(mtctr_r12);
    }
  else
    {
      const uint64_t d = plt - params.toc;
      // ELFv1 has no notoc form, so a notoc entry here is also reported through IN_RANGE.
      if (d + 0x80008000ULL >= 0x100000000ULL || (d & 7) != 0 || e.notoc)
        *in_range = false;
      const unsigned int s = params.static_chain ? 1 : 0;
      const bool ts = params.thread_safe;
      const bool two = ppc_ha(d) != 0;
      // ADDI is set when the words at D+8 and D+16 have another high part than D. In that case the
      // base register is first advanced by lo(D), and the later displacements count from it with K
      // = 0.
      const bool addi = two ? ppc_ha(d + 8 + 8 * s) != ppc_ha(d) : ppc_ha(d + 8 + 8 * s) != 0;
      bool barrier = code.tls && ts;
      if (ts && !code.tls)
        {
          // Where the final b would sit: after the loads, mtctr and the
          // r2 test.
          const uint64_t b_at = em.at + 4 * ((two ? 2 : 1) + (addi ? 1 : 0) + 1 + 1 + s + 2);
          barrier = !ppc_branch_reaches(b_at, code.glink_entry);
        }
      const uint32_t k = addi ? 0 : ppc_lo(d);
      if (two)
        {
          em.put(0x3d620000 | ppc_ha(d));
          em.put(0xe98b0000 | ppc_lo(d));
          if (addi)
            em.put(0x396b0000 | ppc_lo(d));
          em.put(mtctr_r12);
          if (barrier)
            {
              em.put(0x7d826278);
              em.put(0x7d6b1214);
            }
          // With r11 as the base, r2 is loaded first and the static chain into r11 last, because
          // that load overwrites the base.
          em.put(0xe84b0000 | ppc_lo(k + 8));
          if (s != 0)
            em.put(0xe96b0000 | ppc_lo(k + 16));
        }
      else
        {
          em.put(0xe9820000 | ppc_lo(d));
          if (addi)
            em.put(0x38420000 | ppc_lo(d));
          em.put(mtctr_r12);
          if (barrier)
            {
              em.put(0x7d8b6278);
              em.put(0x7c425a14);
            }
          // With r2 as the base, the static chain is loaded before r2 is overwritten.
          if (s != 0)
            em.put(0xe9620000 | ppc_lo(k + 16));
          em.put(0xe8420000 | ppc_lo(k + 8));
        }
      // The thread-safe tail tests r2, branches to the count register when it is nonzero, and
      // otherwise branches to the glink entry. The b displacement keeps 26 bits with the low two
      // clear; for example, -8 becomes 0x3fffff8.
      if (!lr_saved && ts && !barrier)
        {
          em.put(cmpldi_r2);
          em.put(bnectr_hint);
          em.put(b_insn | static_cast<uint32_t>((code.glink_entry - em.at) & 0x3fffffc));
          return static_cast<unsigned int>(em.at - q);
        }
    }
  if (lr_saved)
    {
      em.put(bctrl);
      em.put(v2 ? 0xe8410018 : 0xe8410028);
      em.put(v2 ? 0xe9610008 : 0xe9610020);
      em.put(mtlr_r11);
      em.put(blr);
    }
  else
    em.put(bctr);
  return static_cast<unsigned int>(em.at - q);
}

template<int size, bool big_endian>
unsigned int
ppc_write_long_branch_stub(const Ppc_stub_params& params, const Ppc_long_branch_entry& e,
                           unsigned char* p, uint64_t at, uint64_t to, uint64_t brlt_offset)
{
  Emitter<big_endian> em{ p, at };
  const uint64_t d = to - at;
  // From the current position the lambda emits a direct b when the target is in reach. Otherwise
  // it emits mtctr and bctr on the address already in r12.
  auto branch_or_ctr = [&]() {
    if (ppc_branch_reaches(em.at, to))
      em.put(b_insn | static_cast<uint32_t>((to - em.at) & 0x3fffffc));
    else
      {
        em.put(mtctr_r12);
        em.put(bctr);
      }
  };
  if (size == 32)
    {
      // In the PIC sequence the bcl's return address is at+8, so the high and low parts come from
      // D - 8. The absolute form builds TO itself.
      if (d + 0x2000000 < 0x4000000)
        em.put(b_insn | static_cast<uint32_t>(d & 0x3fffffc));
      else if (params.pic)
        for (uint32_t w : { 0x7c0802a6u, bcl, mflr_r12, 0x3d8c0000u | ppc_ha(d - 8),
                            0x398c0000u | ppc_lo(d - 8), 0x7c0803a6u, mtctr_r12, bctr })
          em.put(w);
      else
        for (uint32_t w : { 0x3d800000u | ppc_ha(to), 0x398c0000u | ppc_lo(to), mtctr_r12, bctr })
          em.put(w);
      return static_cast<unsigned int>(em.at - at);
    }
  if (!e.notoc && ppc_branch_reaches(at, to))
    em.put(b_insn | static_cast<uint32_t>(d & 0x3fffffc));
  else if (params.prefixed)
    {
      build_prefixed_offset(&em, d, false);
      branch_or_ctr();
    }
  else if (e.notoc)
    {
      // The bcl's return address is 8 bytes past the stub start, so the offset passed in is D - 8.
      build_bcl_offset(&em, d - 8, false);
      branch_or_ctr();
    }
  else
    {
      // K is the table slot's offset from the TOC, as write_stubs computes it.
      const uint64_t k = brlt_offset;
      if (ppc_ha(k) != 0)
        {
          em.put(0x3d820000 | ppc_ha(k));
          em.put(0xe98c0000 | ppc_lo(k));
        }
      else
        em.put(0xe9820000 | ppc_lo(k));
      em.put(mtctr_r12);
      em.put(bctr);
      // The stub is sized for the two-word load.
      if (ppc_ha(k) == 0)
        em.put(nop);
    }
  return static_cast<unsigned int>(em.at - at);
}

template<int size, bool big_endian>
void
Stub_table<size, big_endian>::report_linkage_table_error(const Ppc_call_stub_key& key) const
{
  if (key.sym != nullptr)
    report_error(_("linkage table error against `%s'"), key.sym->display_name().c_str());
  else
    report_error(_("linkage table error against `%s:[local %u]'"), key.object->name().c_str(),
                 key.locsym);
}

template<int size, bool big_endian>
void
Stub_table<size, big_endian>::write_stubs(unsigned char* buf, uint64_t start) const
{
  const Ppc_stub_params params = this->stub_params();
  // Each call stub is written at its own offset. A cleared IN_RANGE becomes an error against the
  // stub's symbol.
  for (const auto& c : this->call_stubs_)
    {
      bool in_range;
      ppc_write_call_stub<size, big_endian>(params, c.second, this->call_stub_code(c.first, true),
                                            buf + c.second.offset, start + c.second.offset,
                                            &in_range);
      if (!in_range)
        this->report_linkage_table_error(c.first);
    }
  for (const auto& b : this->branch_stubs_)
    {
      // Entries that go to save/restore functions get no code here; the save/restore copy below
      // follows the branch stubs.
      if (b.second.to_save_restore)
        continue;
      // Branch stubs follow all call stubs in the buffer.
      const uint64_t off = this->call_stub_bytes_ + b.second.offset;
      uint64_t brlt_offset = 0;
      bool needs_brlt = false;
      // The 64-bit sizing is run again only to learn whether this stub loads its target from a
      // table slot; the byte count it returns is not used.
      if (size == 64)
        ppc_long_branch_stub_size<size>(params, b.second, start + off, b.first, &needs_brlt);
      if (needs_brlt)
        {
          auto slot = this->targ_->brlt_entries().find(b.first);
          if (slot == this->targ_->brlt_entries().end() || this->targ_->brlt_section() == nullptr)
            quarn_unreachable();
          // The slot's address is taken relative to the TOC pointer, for the r2-relative load in
          // ppc_write_long_branch_stub.
          brlt_offset = this->targ_->brlt_section()->address() + slot->second - params.toc;
        }
      ppc_write_long_branch_stub<size, big_endian>(params, b.second, buf + off, start + off,
                                                   b.first, brlt_offset);
    }
  if (this->save_restore_needed_)
    {
      const Output_data_save_res<size, big_endian>* sr = this->targ_->save_res_section();
      // The save/restore code is copied as-is after the call stubs and branch stubs.
      std::memcpy(buf + this->call_stub_bytes_ + this->branch_stub_bytes_, sr->contents(),
                  sr->data_size());
    }
}

template<int size, bool big_endian>
void
Stub_table<size, big_endian>::do_write(Mapped_output_file* file)
{
  // A table with neither call stubs nor branch stubs writes nothing.
  if (this->call_stubs_.empty() && this->branch_stubs_.empty())
    return;
  if (!this->is_offset_valid())
    quarn_unreachable();
  const uint64_t start = this->stubs_start();
  // Any bytes between the section's address and the start of the stubs are skipped, so only the
  // stub bytes are mapped and written.
  const uint64_t skip = start - this->address();
  const uint64_t n = this->data_size() - skip;
  unsigned char* view = file->get_output_view(this->offset() + static_cast<int64_t>(skip), n);
  this->write_stubs(view, start);
  file->write_output_view(this->offset() + static_cast<int64_t>(skip), n, view);
}

// The sizing templates are instantiated here for 32- and 64-bit targets, so that code outside this
// file can call them.
template unsigned int ppc_call_stub_size<32>(const Ppc_stub_params&, const Ppc_call_stub_entry&,
                                              const Ppc_call_stub_code&, uint64_t);
template unsigned int ppc_call_stub_size<64>(const Ppc_stub_params&, const Ppc_call_stub_entry&,
                                              const Ppc_call_stub_code&, uint64_t);
template unsigned int ppc_long_branch_stub_size<32>(const Ppc_stub_params&,
                                                     const Ppc_long_branch_entry&, uint64_t,
                                                     uint64_t, bool*);
template unsigned int ppc_long_branch_stub_size<64>(const Ppc_stub_params&,
                                                     const Ppc_long_branch_entry&, uint64_t,
                                                     uint64_t, bool*);

// Instantiates the writers and the Stub_table members for each of the four combinations of size
// and byte order.
#define INSTANTIATE(size, big_endian)                                                          \
  template unsigned int ppc_write_call_stub<size, big_endian>(                                \
      const Ppc_stub_params&, const Ppc_call_stub_entry&, const Ppc_call_stub_code&,          \
      unsigned char*, uint64_t, bool*);                                                       \
  template unsigned int ppc_write_long_branch_stub<size, big_endian>(                         \
      const Ppc_stub_params&, const Ppc_long_branch_entry&, unsigned char*, uint64_t,         \
      uint64_t, uint64_t);                                                                    \
  template void Stub_table<size, big_endian>::report_linkage_table_error(                     \
      const Ppc_call_stub_key&) const;                                                        \
  template void Stub_table<size, big_endian>::write_stubs(unsigned char*, uint64_t) const;    \
  template void Stub_table<size, big_endian>::do_write(Mapped_output_file*);
INSTANTIATE(32, true)
INSTANTIATE(32, false)
INSTANTIATE(64, true)
INSTANTIATE(64, false)
#undef INSTANTIATE

} // namespace quarn
