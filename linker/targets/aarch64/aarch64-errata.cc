// The Cortex-A53 errata 843419 and 835769: finding the instruction
// sequences in the code spans of the inputs during relaxation, and, when
// each object is relocated, moving the instruction that completes a
// sequence into its stub and branching to it (or, for 843419, turning the
// sequence's ADRP into an ADR when that reaches).
#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/output-kind.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/output/output-file.h"
#include "linker/output/output.h"
#include "linker/reloc/relocate.h"
#include "linker/targets/aarch64/aarch64-stubs.h"
#include "linker/targets/aarch64/aarch64.h"

namespace quarn
{

namespace
{

// Instruction words are read and written as 32-bit little-endian values whatever the object's byte
// order, because the template argument here is fixed at false.
typedef elf::Swap<32, false> Insn;

bool
is_adrp(uint32_t insn)
{ return (insn & 0x9f000000) == 0x90000000; }

bool
is_ldst(uint32_t insn)
{ return (insn & 0x0a000000) == 0x08000000; }

bool
is_ldst_exclusive(uint32_t insn)
{ return (insn & 0x3f000000) == 0x08000000; }

bool
is_ldst_pair(uint32_t insn)
{ return (insn & 0x3a000000) == 0x28000000; }

bool
is_load_literal(uint32_t insn)
{ return (insn & 0x3b000000) == 0x18000000; }

// Three mask-and-compare forms are accepted; the third is the same test as is_ldst_unsigned_imm,
// so every word that passes that test passes this one too.
bool
is_ldst_register(uint32_t insn)
{
  return ((insn & 0x3b200c00) == 0x38200800 || (insn & 0x3b200000) == 0x38000000
          || (insn & 0x3b000000) == 0x39000000);
}

bool
is_ldst_unsigned_imm(uint32_t insn)
{ return (insn & 0x3b000000) == 0x39000000; }

bool
is_simd_multiple(uint32_t insn)
{ return (insn & 0xbfbf0000) == 0x0c000000 || (insn & 0xbfa00000) == 0x0c800000; }

bool
simd_multiple_opcode_ok(uint32_t insn)
{
  // The four bits at 12..15 of the word are accepted only for the seven listed values; every other
  // value rejects the word.
  switch ((insn >> 12) & 0xf)
    {
    case 0: case 2: case 4: case 6: case 7: case 8: case 10:
      return true;
    default:
      return false;
    }
}

bool
is_simd_single(uint32_t insn)
{ return (insn & 0xbf9f0000) == 0x0d000000 || (insn & 0xbf800000) == 0x0d800000; }

// Each of these four extracts a 5-bit register field. rt is at bit 0, rn at bit 5, rt2 at bit 10
// and rm at bit 16. rt2 also reads the third source of a multiply-accumulate.
unsigned int
rt(uint32_t insn)
{ return insn & 0x1f; }

unsigned int
rn(uint32_t insn)
{ return (insn >> 5) & 0x1f; }

unsigned int
rt2(uint32_t insn)
{ return (insn >> 10) & 0x1f; }

unsigned int
rm(uint32_t insn)
{ return (insn >> 16) & 0x1f; }

// Whether a load or store (INSN1, of register RT, and RT2 for a pair) and
// a multiply-accumulate INSN2 are unsafe together: every store, SIMD
// access and load that does not feed the multiply-accumulate.
bool
ldst_and_mac_unsafe(uint32_t insn1, uint32_t insn2, unsigned int t, bool pair, unsigned int t2,
                    bool load)
{
  // When bit 26 of INSN1 is set, or when INSN1 is not a load, the answer is unsafe and the
  // registers are not compared.
  if ((insn1 & 0x04000000) != 0 || !load)
    return true;
  // A load is safe only when one of its destination registers (T, or T2 for a pair) is a source of
  // INSN2. Such a dependency makes the function return false.
  const unsigned int ra = rt2(insn2);
  if (t == rn(insn2) || t == rm(insn2) || t == ra)
    return false;
  if (pair && (t2 == rn(insn2) || t2 == rm(insn2) || t2 == ra))
    return false;
  return true;
}

} // namespace

// The second word is classified by the first matching test, in this order: exclusive, then pair,
// then literal or register form, then SIMD multiple, then SIMD single. Later tests are never
// reached for a word that an earlier one matched.
bool
aarch64_is_843419_sequence(uint32_t adrp, uint32_t insn2, uint32_t insn3)
{
  if (!is_ldst(insn2))
    return false;
  bool accepted;
  if (is_ldst_exclusive(insn2))
    accepted = (insn2 & 0x00600000) != 0x00600000;
  else if (is_ldst_pair(insn2))
    accepted = (insn2 & 0x00400000) == 0;
  else if (is_load_literal(insn2) || is_ldst_register(insn2))
    accepted = true;
  else if (is_simd_multiple(insn2))
    accepted = simd_multiple_opcode_ok(insn2);
  else if (is_simd_single(insn2))
    accepted = true;
  else
    accepted = false;
  // The sequence counts only if the completing access uses the unsigned-immediate form and takes
  // the ADRP's destination register as its base. For example, an ADRP writing register 1 needs
  // rn(insn3) == 1.
  return accepted && is_ldst_unsigned_imm(insn3) && rn(insn3) == rt(adrp);
}

bool
aarch64_is_835769_pair(uint32_t insn1, uint32_t insn2)
{
  // INSN2 is checked first, so a pair is rejected cheaply unless the second word has the required
  // top byte, an op field of 0, 1 or 5, and a third-source field other than 31.
  if ((insn2 & 0xff000000) != 0x9b000000)
    return false;
  const unsigned int op = (insn2 >> 21) & 7;
  if ((op != 0 && op != 1 && op != 5) || rt2(insn2) == 31)
    return false;
  if (!is_ldst(insn1))
    return false;
  // Bit 22 marks a load. For an exclusive access, bit 21 marks a pair, and its second register is
  // compared as well.
  const bool load = (insn1 & 0x00400000) != 0;
  if (is_ldst_exclusive(insn1))
    {
      const bool pair = (insn1 & 0x00200000) != 0;
      return ldst_and_mac_unsafe(insn1, insn2, rt(insn1), pair, pair ? rt2(insn1) : rt(insn1),
                                 load);
    }
  if (is_ldst_pair(insn1))
    return ldst_and_mac_unsafe(insn1, insn2, rt(insn1), true, rt2(insn1), load);
  if (is_load_literal(insn1) || is_ldst_register(insn1))
    {
      // code is the two bits at 22..23 plus 4 when bit 26 is set. For example, bits 22..23 = 2
      // with bit 26 set gives 6, which is unsafe without any register check.
      const unsigned int code = ((insn1 >> 22) & 3) + ((insn1 & 0x04000000) != 0 ? 4 : 0);
      if (code == 0 || code == 4 || code == 6)
        return true;
      if ((insn1 & 0x04000000) != 0)
        return true;
      return ldst_and_mac_unsafe(insn1, insn2, rt(insn1), false, 0, true);
    }
  if (is_simd_multiple(insn1))
    return simd_multiple_opcode_ok(insn1);
  return is_simd_single(insn1);
}

// The scans.

template<int size, bool big_endian>
void
AArch64_relobj<size, big_endian>::scan_errata(unsigned int shndx, uint64_t address,
                                              bool fix_843419, bool fix_835769)
{
  // mapping_symbols_ is ordered by (section, offset), so the lower bound at offset 0 finds the
  // first span of SHNDX. When SHNDX has no mapping symbols, nothing is scanned.
  auto p = this->mapping_symbols_.lower_bound(std::make_pair(shndx, uint64_t(0)));
  if (p == this->mapping_symbols_.end() || p->first.first != shndx)
    return;

  // Stubs made in earlier passes follow their section.
  AArch64_stub_table<size, big_endian>* table = this->stub_tables_[shndx];
  // Later relaxation passes can move the section. Each existing stub's site_address is therefore
  // refreshed from the current ADDRESS, and fix_errata later checks it against where the section
  // actually lands.
  if (table != nullptr)
    {
      auto run = table->erratum_stubs(this, shndx);
      for (auto s = run.first; s != run.second; ++s)
        s->second.site_address = address + s->second.section_offset;
    }

  uint64_t section_size = 0;
  const unsigned char* code = this->section_contents(shndx, &section_size, false);
  if (code == nullptr)
    return;
  // Each span runs from its mapping symbol to the next one in the same section, or else to
  // section_size. A next symbol at or beyond the section size also falls back to section_size.
  while (p != this->mapping_symbols_.end() && p->first.first == shndx)
    {
      const uint64_t start = p->first.second;
      const char kind = p->second;
      ++p;
      uint64_t end = section_size;
      if (p != this->mapping_symbols_.end() && p->first.first == shndx
          && p->first.second < section_size)
        end = p->first.second;
      // Only spans marked 'x' are scanned for instruction sequences. Empty or inverted spans are
      // skipped.
      if (kind != 'x' || start >= end)
        continue;
      if (fix_843419)
        this->scan_843419(shndx, code, start, end - start, address + start);
      if (fix_835769)
        this->scan_835769(shndx, code, start, end - start, address + start);
    }
}

template<int size, bool big_endian>
void
AArch64_relobj<size, big_endian>::scan_843419(unsigned int shndx, const unsigned char* code,
                                              uint64_t span_start, uint64_t span_length,
                                              uint64_t address)
{
  // A misaligned span start is not scanned at all.
  if ((address & 3) != 0)
    return;
  // Only an ADRP in the last two words of a page starts a sequence.
  const uint64_t page_offset = address & 0xfff;
  uint64_t i;
  // For example, page_offset 0xff0 gives i = 8, so the first candidate sits at page offset 0xff8.
  // The span must then hold 8 + 12 = 20 bytes, which is 0x1004 - 0xff0.
  if (page_offset <= 0xff7)
    {
      if (span_length < 0x1004 - page_offset)
        return;
      i = 0xff8 - page_offset;
    }
  else
    {
      // Only page_offset 0xffc reaches this branch, given 4-byte alignment, so the candidate is
      // the span's first word.
      if (span_length < 12)
        return;
      i = 0;
    }
  // The step alternates between candidate slots. From 0xff8 it adds 4 to reach 0xffc. From 0xffc
  // it adds 0xffc to reach 0x1ff8, which is the next page's 0xff8.
  for (; i + 12 <= span_length;
       i += ((address + i) & 0xfff) == 0xff8 ? 4 : 0xffc)
    {
      const unsigned char* w = code + span_start + i;
      const uint32_t w1 = Insn::readval(w);
      if (!is_adrp(w1))
        continue;
      const uint32_t w2 = Insn::readval(w + 4);
      const uint32_t w3 = Insn::readval(w + 8);
      // Offsets stored in the stub are relative to the section, not the span. The ADRP's offset is
      // kept so that fix_errata can find it again.
      const uint32_t adrp_offset = static_cast<uint32_t>(span_start + i);
      // When the third word does not complete the sequence and passes the two mask tests, the
      // fourth word is tried as the completing access. That needs 16 bytes to remain in the span.
      if (aarch64_is_843419_sequence(w1, w2, w3))
        this->add_erratum_stub(shndx, adrp_offset + 8, address + i + 8, w3,
                               AARCH64_STUB_E843419, adrp_offset);
      else if (i + 16 <= span_length && (w3 & 0x7c000000) != 0x14000000
               && (w3 & 0xffdffc1f) != 0xd61f0000)
        {
          const uint32_t w4 = Insn::readval(w + 12);
          if (aarch64_is_843419_sequence(w1, w2, w4))
            this->add_erratum_stub(shndx, adrp_offset + 12, address + i + 12, w4,
                                   AARCH64_STUB_E843419, adrp_offset);
        }
    }
}

template<int size, bool big_endian>
void
AArch64_relobj<size, big_endian>::scan_835769(unsigned int shndx, const unsigned char* code,
                                              uint64_t span_start, uint64_t span_length,
                                              uint64_t address)
{
  if (span_length <= 4)
    return;
  uint64_t i = 0;
  // The loop needs two whole words from i. After a match, i skips both words, so the second word
  // of a matched pair never starts a new pair.
  while (i + 4 < span_length && i + 8 <= span_length)
    {
      const unsigned char* w = code + span_start + i;
      const uint32_t w1 = Insn::readval(w);
      const uint32_t w2 = Insn::readval(w + 4);
      if (!aarch64_is_835769_pair(w1, w2))
        {
          i += 4;
          continue;
        }
      // The stub is placed at the multiply-accumulate, the second word, and carries that word as
      // its relocated instruction.
      this->add_erratum_stub(shndx, static_cast<uint32_t>(span_start + i + 4), address + i + 4,
                             w2, AARCH64_STUB_E835769, 0);
      i += 8;
    }
}

template<int size, bool big_endian>
void
AArch64_relobj<size, big_endian>::add_erratum_stub(unsigned int shndx, uint32_t offset,
                                                   uint64_t address, uint32_t insn, int kind,
                                                   uint32_t adrp_offset)
{
  // A section with no stub table belongs to no stub group.
  AArch64_stub_table<size, big_endian>* table = this->stub_tables_[shndx];
  if (table == nullptr)
    {
      // Code outside every stub group: the fix cannot be placed. Say so
      // once per site rather than leave the sequence silently.
      static const char* const names[] = { "843419", "835769" };
      // unfixable_sites_ keys on (section, offset), so repeated scans in later passes report each
      // site only once.
      if (!this->unfixable_sites_.insert(std::make_pair(shndx, offset)).second)
        return;
      this->error(_("cannot fix Cortex-A53 erratum %s at section %u, offset 0x%08x: the "
                    "section is not in an executable output section"),
                  names[kind == AARCH64_STUB_E835769 ? 1 : 0], shndx, offset);
      return;
    }
  // offset starts at 0. The table presumably assigns the stub's place in its erratum area, since
  // fix_errata reads it through erratum_stub_address and stub.offset.
  AArch64_erratum_stub stub;
  stub.kind = kind;
  stub.shndx = shndx;
  stub.section_offset = offset;
  stub.adrp_offset = adrp_offset;
  stub.insn = insn;
  stub.offset = 0;
  stub.site_address = address;
  // When the table refuses the stub, neither the report nor the ordering requirement below is
  // applied.
  if (!table->add_erratum_stub(this, stub))
    return;
  // The report gives offset - 4, the first word of the pair, rather than the stub's site.
  if (kind == AARCH64_STUB_E835769)
    report_info(_("Erratum 835769 found and fixed at \"%s\", section %d, offset 0x%08x."),
                this->name().c_str(), shndx, offset - 4);
  // The stub's bytes are written with the table's owner section; this
  // object rewrites them when it is relocated, so it must come after.
  this->set_relocs_after_section_writes();
}

// The fix-up, when the object is relocated.

template<int size, bool big_endian>
void
AArch64_relobj<size, big_endian>::fix_errata(Mapped_output_file* of,
                                             Section_output_views* views)
{
  // Index 0 is skipped. Sections without a table or without stubs of this object are passed over.
  for (unsigned int shndx = 1; shndx < this->stub_tables_.size(); ++shndx)
    {
      AArch64_stub_table<size, big_endian>* table = this->stub_tables_[shndx];
      if (table == nullptr)
        continue;
      auto run = table->erratum_stubs(this, shndx);
      if (run.first == run.second)
        continue;
      // A section holding stubs must have a mapped view. Anything else is treated as unreachable.
      const Section_output_view* sv = shndx < views->size() ? &(*views)[shndx] : nullptr;
      if (sv == nullptr || sv->view == nullptr)
        quarn_unreachable();

      // Where the section starts in its view.
      uint64_t section_address = sv->address;
      // When the view spans the whole output section, the section's own address comes from its
      // relaxed input section rather than from the view.
      if (sv->whole_output_section)
        {
          Output_section* os = this->output_section(shndx);
          Output_relaxed_input_section* relaxed
            = os != nullptr ? os->find_relaxed_input_section(this, shndx) : nullptr;
          if (relaxed == nullptr)
            quarn_unreachable();
          section_address = relaxed->address();
        }

      // The recomputed site must equal the address that scan_errata last recorded, and the site's
      // four bytes must lie inside the view.
      for (auto s = run.first; s != run.second; ++s)
        {
          const AArch64_erratum_stub& stub = s->second;
          const uint64_t site = section_address + stub.section_offset;
          if (site != stub.site_address || site < sv->address
              || site + 4 > sv->address + sv->view_size)
            quarn_unreachable();
          unsigned char* psite = sv->view + (site - sv->address);
          const uint32_t w = Insn::readval(psite);
          const uint64_t stub_address = table->erratum_stub_address(stub);

          bool branch = false;
          // For 843419, the ADRP becomes an ADR when adrp_to_adr succeeds, and the site then needs
          // no branch. Otherwise the site branches to the stub. If the pattern no longer holds,
          // nothing at the site changes.
          if (stub.kind == AARCH64_STUB_E843419)
            {
              // The sequence may be gone: TLS relaxation writes an MRS at
              // or before the ADRP, and a relocation may change the load.
              unsigned char* padrp = psite - (stub.section_offset - stub.adrp_offset);
              const uint32_t v = Insn::readval(padrp);
              const uint64_t adrp_address = site - (stub.section_offset - stub.adrp_offset);
              uint32_t adr;
              // The completing word must still be an unsigned-immediate access with the same two
              // registers as the scanned instruction. The word at the ADRP's offset must still be
              // an ADRP.
              if (!is_ldst_unsigned_imm(w) || rt(w) != rt(stub.insn) || rn(w) != rn(stub.insn)
                  || !is_adrp(v))
                branch = false;
              else if (AArch64_stub_words::adrp_to_adr(v, adrp_address, &adr))
                Insn::writeval(padrp, adr);
              else
                branch = true;
            }
          else
            branch = w == stub.insn;

          // A 835769 site branches only when its word is still the instruction seen during the
          // scan.
          if (branch)
            {
              uint32_t b;
              // When the stub is out of branch range, the site is left as it is and an error names
              // the current group size.
              if (!AArch64_stub_words::branch(site, stub_address, &b))
                this->error(_("Cortex-A53 erratum stub at 0x%llx is too far from its site at "
                              "0x%llx; try a smaller value for '--stub-group-size' (now 0x%lx)"),
                            static_cast<unsigned long long>(stub_address),
                            static_cast<unsigned long long>(site),
                            static_cast<unsigned long>(aarch64_stub_group_size(
                                opts().stub_group_size())));
              else
                Insn::writeval(psite, b);
            }

          // The stub takes the relocated instruction and branches back.
          unsigned char* pstub = of->get_output_view(
              table->offset() + static_cast<int64_t>(table->erratum_area_offset() + stub.offset),
              8);
          // Every stub gets two words: the site's current word, and a branch back to the word
          // after the site. They are written whether or not the site was redirected.
          uint32_t back;
          AArch64_stub_words::branch(stub_address + 4, site + 4, &back);
          Insn::writeval(pstub, w);
          Insn::writeval(pstub + 4, back);
        }
    }
}

// Only scan_errata and fix_errata are instantiated explicitly, for the four size and byte-order
// combinations. The private helpers they call are instantiated through them.
#define INSTANTIATE(size, big_endian)                                                          \
  template void AArch64_relobj<size, big_endian>::scan_errata(unsigned int, uint64_t, bool,   \
                                                              bool);                           \
  template void AArch64_relobj<size, big_endian>::fix_errata(Mapped_output_file*,             \
                                                             Section_output_views*);
INSTANTIATE(64, false)
INSTANTIATE(64, true)
INSTANTIATE(32, false)
INSTANTIATE(32, true)
#undef INSTANTIATE

} // namespace quarn
