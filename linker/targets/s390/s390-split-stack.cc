// Calls from split-stack code to code without split stacks: the caller's
// prologue asks __morestack for a frame larger by --split-stack-adjust-size,
// or, where its comparison cannot take the larger size, always calls it.
#include <cstring>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/output-kind.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/targets/s390/s390.h"

namespace quarn
{

namespace
{

// Byte patterns matched at fixed offsets from the function start. The steps the matcher takes
// follow from their lengths: for example, save_32 is 4 bytes and save_64 is 6.
const unsigned char save_32[] = { 0x50, 0xe0, 0xf0, 0x04 };
const unsigned char save_64[] = { 0xe3, 0xe0, 0xf0, 0x08, 0x00, 0x24 };
const unsigned char restore_32[] = { 0x58, 0xe0, 0xf0, 0x04 };
const unsigned char restore_64[] = { 0xe3, 0xe0, 0xf0, 0x08, 0x00, 0x04 };
const unsigned char larl_r1[] = { 0xc0, 0x10 };
const unsigned char brasl_r14[] = { 0xc0, 0xe5 };
const unsigned char bras_r1[] = { 0xa7, 0x15, 0x00, 0x06 };
const unsigned char call_tail_10[] = { 0x58, 0xe0, 0x10, 0x00, 0x58, 0x10, 0x10, 0x04, 0x0d, 0xee };
const unsigned char call_tail_12[] = { 0x18, 0xe1, 0x5a, 0xe0, 0x10, 0x00,
                                       0x5a, 0x10, 0x10, 0x04, 0x0d, 0xee };
const unsigned char tp_load_32[] = { 0xb2, 0x4f, 0x00, 0x10 };
const unsigned char tp_load_64[] = { 0xb2, 0x4f, 0x00, 0x10, 0xeb, 0x11, 0x00,
                                     0x20, 0x00, 0x0d, 0xb2, 0x4f, 0x00, 0x11 };
const unsigned char compare_32[] = { 0x59, 0xf0, 0x10, 0x20 };
const unsigned char compare_64[] = { 0xe3, 0xf0, 0x10, 0x38, 0x00, 0x20 };
const unsigned char brcl_4[] = { 0xc0, 0x44 };
const unsigned char brcl_15[] = { 0xc0, 0xf4 };

// The adds that may size the frame the prologue checks.
enum Frame_add
{
  ADD_NONE,
  ADD_16,
  ADD_32
};

} // namespace

// Decides whether the relocation at PRELOC, referring to CALLED, is a call. Only function symbols
// qualify. Every PLT type and PC16DBL count as calls. PC32DBL counts unless its instruction is the
// larl address load. All other types do not count.
template<int size>
bool
Target_s390<size>::is_non_split_callee(const Global_symbol* called, const unsigned char* preloc,
                                       const unsigned char* view, uint64_t view_size) const
{
  if (called->type() != elf::STT_FUNC)
    return false;
  const elf::Rela<size, true> reloc(preloc);
  switch (reloc.get_r_type())
    {
    case elf::R_390_PLT12DBL:
    case elf::R_390_PLT16DBL:
    case elf::R_390_PLT24DBL:
    case elf::R_390_PLT32:
    case elf::R_390_PLT32DBL:
    case elf::R_390_PLT64:
    case elf::R_390_PLTOFF16:
    case elf::R_390_PLTOFF32:
    case elf::R_390_PLTOFF64:
    case elf::R_390_PC16DBL:
      return true;
    case elf::R_390_PC32DBL:
      {
        // larl loads the address; brasl and the branches call.
        const uint64_t offset = reloc.get_r_offset();
        // The two bytes before the field must be in the view, and the 4-byte field must fit from
        // OFFSET on. For example, view_size 10 with offset 8 leaves only 2 bytes, so an error is
        // reported and no call is assumed.
        if (offset < 2 || offset > view_size || view_size - offset < 4)
          {
            report_error(_("instruction with PC32DBL not wholly within section"));
            return false;
          }
        // The byte two before the field and the low nibble of the byte before it identify the
        // larl; a match only loads an address, so it is not a call.
        return !(view[offset - 2] == 0xc0 && (view[offset - 1] & 0xf) == 0);
      }
    default:
      return false;
    }
}

// Matches the prologue at FNOFFSET step by step, then grows the block's frame size by
// --split-stack-adjust-size. A checked prologue then either has its 32-bit immediate rewritten, or
// has its check turned into nops and its branch made unconditional. Every failure returns before
// VIEW or the block is written, so an unmatched prologue stays as it was.
template<int size>
void
Target_s390<size>::fix_split_stack_call(Relobj* relobj, unsigned int shndx, uint64_t fnoffset,
                                        uint64_t, const unsigned char* prelocs,
                                        size_t reloc_count, unsigned char* view,
                                        uint64_t view_size, std::string*, std::string*) const
{
  Sized_relobj_file<size, true>* object = static_cast<Sized_relobj_file<size, true>*>(relobj);
  const bool is64 = size == 64;
  auto at = [&](uint64_t offset, const unsigned char* bytes, size_t length) {
    return this->view_matches(view, view_size, offset, bytes, length);
  };
  // Two comparisons keep offset + length from overflowing. Offset 8 and length 4 in a 10-byte view
  // fail because 4 > 2.
  auto room = [&](uint64_t offset, uint64_t length) {
    return offset <= view_size && length <= view_size - offset;
  };
  auto fail = [&]() {
    if (!object->has_no_split_stack())
      object->error(_("failed to match split-stack sequence at section %u offset %0zx"), shndx,
                    static_cast<size_t>(fnoffset));
  };

  // 1. A profiling call before the prologue.
  uint64_t start = fnoffset;
  // Skips a saved and restored profiling call ahead of the prologue. The 64-bit form is one
  // 24-byte run: save at +0, larl at +6, brasl at +12, restore at +18. If any part fails to match,
  // START stays at FNOFFSET.
  if (!is64 && at(start, save_32, 4))
    {
      // END stays 0 unless one of two 32-bit shapes matches. With larl and brasl, the call ends at
      // start+16. With bras, a 10- or 12-byte call tail at start+16 ends it at +26 or +28; the
      // bytes from +8 to +16 are not compared.
      uint64_t end = 0;
      if (at(start + 4, larl_r1, 2) && at(start + 10, brasl_r14, 2))
        end = start + 16;
      else if (at(start + 4, bras_r1, 4))
        {
          if (at(start + 16, call_tail_10, sizeof call_tail_10))
            end = start + 26;
          else if (at(start + 16, call_tail_12, sizeof call_tail_12))
            end = start + 28;
        }
      if (end != 0 && at(end, restore_32, 4))
        start = end + 4;
    }
  else if (is64 && at(start, save_64, 6) && at(start + 6, larl_r1, 2)
           && at(start + 12, brasl_r14, 2) && at(start + 18, restore_64, 6))
    start += 24;

  // 2. The stack check, when there is one.
  const size_t tp_length = is64 ? sizeof tp_load_64 : sizeof tp_load_32;
  // Without the thread-pointer load there is no check, so step 4 demands an unconditional branch.
  const bool conditional = at(start, is64 ? tp_load_64 : tp_load_32, tp_length);
  uint64_t end = start;
  Frame_add add = ADD_NONE;
  uint64_t imm_offset = 0;
  uint64_t imm = 0;
  if (conditional)
    {
      uint64_t p = start + tp_length;
      const size_t insn = is64 ? 6 : 4;
      if (at(p, is64 ? compare_64 : compare_32, insn))
        end = p + insn;
      else
        {
          // l/lg G',32/56(%r1), then ahi/aghi or alfi/algfi G,n, then
          // cr/cgr %r15,G.
          const bool guard = room(p, insn)
                             && (is64 ? view[p] == 0xe3 && (view[p + 1] & 0xf) == 0
                                            && view[p + 2] == 0x10 && view[p + 3] == 0x38
                                            && view[p + 4] == 0x00 && view[p + 5] == 0x04
                                      : view[p] == 0x58 && (view[p + 1] & 0xf) == 0
                                            && view[p + 2] == 0x10 && view[p + 3] == 0x20);
          if (!guard)
            return fail();
          p += insn;
          unsigned int g;
          // The 16-bit add matches only with its immediate's top bit clear, that is 0 to 0x7fff.
          // G, taken from the high nibble of the second byte, must be the register the following
          // compare uses.
          if (room(p, 4) && view[p] == 0xa7 && (view[p + 1] & 0xf) == (is64 ? 0xb : 0xa)
              && (view[p + 2] & 0x80) == 0)
            {
              add = ADD_16;
              g = view[p + 1] >> 4;
              imm_offset = p + 2;
              imm = s390_half(view + p + 2);
              p += 4;
            }
          else if (room(p, 6) && view[p] == 0xc2 && (view[p + 1] & 0xf) == (is64 ? 0xa : 0xb))
            {
              add = ADD_32;
              g = view[p + 1] >> 4;
              imm_offset = p + 2;
              imm = s390_word(view + p + 2);
              p += 6;
            }
          else
            return fail();
          const unsigned char cr[2] = { 0x19, static_cast<unsigned char>(0xf0 | g) };
          const unsigned char cgr[4] = { 0xb9, 0x20, 0x00, static_cast<unsigned char>(0xf0 | g) };
          if (is64 ? !at(p, cgr, 4) : !at(p, cr, 2))
            return fail();
          end = p + (is64 ? 4 : 2);
        }
    }

  // 3. larl %r1 of the parameter block, against a section symbol.
  if (!at(end, larl_r1, 2) || !room(end, 6))
    return fail();
  const size_t rela_size = elf::Elf_sizes<size>::rela_size;
  const unsigned char* larl_reloc = nullptr;
  // The larl's field starts 2 bytes into the instruction, so its relocation must be at END + 2;
  // the first one found there is used.
  for (size_t i = 0; i < reloc_count; ++i)
    if (elf::Rela<size, true>(prelocs + i * rela_size).get_r_offset() == end + 2)
      {
        larl_reloc = prelocs + i * rela_size;
        break;
      }
  if (larl_reloc == nullptr)
    return fail();
  const elf::Rela<size, true> reloc(larl_reloc);
  const unsigned int r_sym = reloc.get_r_sym();
  // The block is located through the section that a local section symbol stands for. Any other
  // symbol, or an index past the local symbols, cannot be resolved here.
  if (reloc.get_r_type() != elf::R_390_PC32DBL || r_sym >= object->local_symbol_count()
      || !object->local_symbol(r_sym).is_section_symbol())
    return fail();
  bool is_ordinary;
  const unsigned int block_shndx = object->local_symbol_input_shndx(r_sym, &is_ordinary);
  if (!is_ordinary)
    return fail();
  uint64_t block_view_size = 0;
  unsigned char* block_view = object->get_output_view(block_shndx, &block_view_size);
  // A section symbol's value is 0: the larl target is the addend less
  // the 2 bytes from the instruction to its field.
  const uint64_t block = static_cast<uint64_t>(reloc.get_r_addend()) - 2;
  // The block must hold a whole frame word of 4 or 8 bytes. For example, block 0xc in a 0x10-byte
  // view fits 4 bytes but not 8.
  if (block_view == nullptr || block > block_view_size || block_view_size - block < size / 8)
    return fail();

  // 4. The call of __morestack: conditional after a check, else always.
  if (!at(end + 6, conditional ? brcl_4 : brcl_15, 2))
    return fail();

  // 5. The frame size the block holds must be the one the check uses.
  const uint64_t frame = is64 ? elf::Swap<64, true>::readval(block_view + block)
                              : s390_word(block_view + block);
  // With an add, the block and the immediate must agree, since both are later set to the larger
  // frame. A direct compare has no immediate to check.
  if (add != ADD_NONE && frame != imm)
    return fail();

  // 6. The larger frame.
  const int64_t adjust = static_cast<int32_t>(opts().split_stack_adjust_size());
  // The option is read as a signed 32-bit value and added with wraparound. Frame 0x1000 with
  // adjust 0x4000 gives 0x5000; the 32-bit block keeps only the low 32 bits.
  const uint64_t new_frame = frame + static_cast<uint64_t>(adjust);
  if (is64)
    elf::Swap<64, true>::writeval(block_view + block, new_frame);
  else
    s390_set_word(block_view + block, static_cast<uint32_t>(new_frame));

  // 7.-9. The check asks for the larger frame where its immediate can
  // hold it; otherwise __morestack is always called.
  if (!conditional)
    return;
  // Only a 32-bit add is rewritten, and in 64-bit code only if the new frame fits in 32 bits. A
  // 16-bit add or a direct compare falls through to the unconditional call.
  if (add == ADD_32 && (!is64 || (new_frame >> 32) == 0))
    {
      s390_set_word(view + imm_offset, static_cast<uint32_t>(new_frame));
      return;
    }
  this->set_view_to_nop(view, view_size, static_cast<int64_t>(start), end - start);
  // END + 7 is the second byte of the brcl at END + 6. Writing 0xf4 there turns brcl_4 into
  // brcl_15, so __morestack is always called.
  view[end + 7] = 0xf4;
}

// These members are defined only in this file, so both sizes are instantiated here for other files
// to link against.
#define INSTANTIATE(size)                                                                      \
  template bool Target_s390<size>::is_non_split_callee(const Global_symbol*,                  \
                                                       const unsigned char*,                   \
                                                       const unsigned char*, uint64_t) const;  \
  template void Target_s390<size>::fix_split_stack_call(                                      \
      Relobj*, unsigned int, uint64_t, uint64_t, const unsigned char*, size_t, unsigned char*, \
      uint64_t, std::string*, std::string*) const;
INSTANTIATE(32)
INSTANTIATE(64)
#undef INSTANTIATE

} // namespace quarn
