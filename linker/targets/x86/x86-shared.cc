/*
 * Builds machine code and unwind tables that the i386 and x86-64 targets share. x86_code_fill
 * produces padding of any length: from 16 bytes up a jump over filler, below that a fixed form per
 * family. x86_split_stack_prologue gives the compare and lea forms a split-stack function starts
 * with, and x86_fix_split_stack_call patches whichever of them it finds in place. x86_plt_unwind
 * picks the fixed CIE and FDE bytes describing a PLT for a family and PLT form. Apart from
 * constant tables, none of them keeps state.
 */
#include "linker/targets/x86/x86-shared.h"

#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/output-kind.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/reloc/target.h"

namespace quarn
{

std::string
x86_code_fill(X86_family family, size_t length)
{
  // From 16 bytes up: a 5-byte jump whose 32-bit little-endian displacement is length - 5, so it
  // lands just past the fill, followed by length - 5 bytes of 0x90. Example: length 20 gives
  // displacement 15 and 15 filler bytes.
  if (length >= 16)
    {
      std::string jump(5, '\0');
      jump[0] = '\xe9';
      elf::Swap<32, false>::writeval(reinterpret_cast<unsigned char*>(&jump[0]) + 1,
                                     static_cast<uint32_t>(length - 5));
      return jump + std::string(length - 5, '\x90');
    }
  // Below 16 the i386 table is indexed by length directly; the explicit length in the string
  // constructor keeps embedded zero bytes, and length 0 gives an empty string.
  if (family == X86_FAMILY_I386)
    {
      // Each form is one or two instructions that change nothing.
      static const char* const nops[16] = {
        "",
        "\x90",
        "\x66\x90",
        "\x8d\x76\x00",
        "\x8d\x74\x26\x00",
        "\x90\x8d\x74\x26\x00",
        "\x8d\xb6\x00\x00\x00\x00",
        "\x8d\xb4\x26\x00\x00\x00\x00",
        "\x90\x8d\xb4\x26\x00\x00\x00\x00",
        "\x89\xf6\x8d\xbc\x27\x00\x00\x00\x00",
        "\x8d\x76\x00\x8d\xbc\x27\x00\x00\x00\x00",
        "\x8d\x74\x26\x00\x8d\xbc\x27\x00\x00\x00\x00",
        "\x8d\xb6\x00\x00\x00\x00\x8d\xbf\x00\x00\x00\x00",
        "\x8d\xb6\x00\x00\x00\x00\x8d\xbc\x27\x00\x00\x00\x00",
        "\x8d\xb4\x26\x00\x00\x00\x00\x8d\xbc\x27\x00\x00\x00\x00",
        "\xeb\x0d\x90\x90\x90\x90\x90\x90\x90\x90\x90\x90\x90\x90\x90",
      };
      return std::string(nops[length], length);
    }
  // The x86-64 table goes up to 10 bytes; rows are zero-padded to 10 and only the first length
  // bytes of a row are used.
  static const char nops[11][10] = {
    {},
    { '\x90' },
    { '\x66', '\x90' },
    { '\x0f', '\x1f', '\x00' },
    { '\x0f', '\x1f', '\x40', '\x00' },
    { '\x0f', '\x1f', '\x44', '\x00', '\x00' },
    { '\x66', '\x0f', '\x1f', '\x44', '\x00', '\x00' },
    { '\x0f', '\x1f', '\x80', '\x00', '\x00', '\x00', '\x00' },
    { '\x0f', '\x1f', '\x84', '\x00', '\x00', '\x00', '\x00', '\x00' },
    { '\x66', '\x0f', '\x1f', '\x84', '\x00', '\x00', '\x00', '\x00', '\x00' },
    { '\x66', '\x2e', '\x0f', '\x1f', '\x84', '\x00', '\x00', '\x00', '\x00', '\x00' },
  };
  // Lengths up to 10 come straight from the table; 13, say, falls through and gives three 0x66
  // bytes before the 10-byte form.
  if (length <= 10)
    return std::string(nops[length], length);
  // 11 to 15: the 10-byte form behind further operand-size prefixes.
  return std::string(length - 10, '\x66') + std::string(nops[10], 10);
}

// Returns references to function-local statics that last for the whole run; for I386 the size is
// ignored, while for the other family 64 selects the 64-bit forms and any other size the x32
// forms.
const X86_split_stack_prologue&
x86_split_stack_prologue(X86_family family, int size)
{
  // cmp %gs:..., %esp; lea -N(%esp), %ecx or %edx.
  static const unsigned char cmp_i386[] = { 0x65, 0x3b, 0x25 };
  static const unsigned char lea_ecx[] = { 0x8d, 0x8c, 0x24 };
  static const unsigned char lea_edx[] = { 0x8d, 0x94, 0x24 };
  // cmp %fs:..., %rsp (or %esp for x32); lea -N(%rsp), %r10 or %r11.
  static const unsigned char cmp64[] = { 0x64, 0x48, 0x3b, 0x24, 0x25 };
  static const unsigned char cmp32[] = { 0x64, 0x3b, 0x24, 0x25 };
  static const unsigned char lea_r10_64[] = { 0x4c, 0x8d, 0x94, 0x24 };
  static const unsigned char lea_r11_64[] = { 0x4c, 0x8d, 0x9c, 0x24 };
  static const unsigned char lea_r10_32[] = { 0x44, 0x8d, 0x94, 0x24 };
  static const unsigned char lea_r11_32[] = { 0x44, 0x8d, 0x9c, 0x24 };

  // Each descriptor holds the compare bytes and their count, the two lea forms, and the lea
  // length.
  static const X86_split_stack_prologue i386 = { cmp_i386, 3, { lea_ecx, lea_edx }, 3 };
  static const X86_split_stack_prologue x86_64 = { cmp64, 5, { lea_r10_64, lea_r11_64 }, 4 };
  static const X86_split_stack_prologue x32 = { cmp32, 4, { lea_r10_32, lea_r11_32 }, 4 };
  if (family == X86_FAMILY_I386)
    return i386;
  return size == 64 ? x86_64 : x32;
}

void
x86_fix_split_stack_call(const Target* target, const X86_split_stack_prologue& prologue,
                         Relobj* object, unsigned int shndx, uint64_t fnoffset, uint64_t fnsize,
                         unsigned char* view, uint64_t view_size, std::string* from,
                         std::string* to)
{
  // The compare ends with a 4-byte address, the lea with a 4-byte
  // displacement.
  if (target->view_matches(view, view_size, fnoffset, prologue.cmp, prologue.cmp_length)
      && fnsize > prologue.cmp_length + 4)
    {
      // A matching compare and its 4-byte address, cmp_length + 4 bytes, become one stc and
      // cmp_length + 3 NOPs: 7 bytes on i386, 8 on x32 and 9 on x86-64.
      view[fnoffset] = 0xf9;  // stc
      target->set_view_to_nop(view, view_size, static_cast<int64_t>(fnoffset + 1),
                              prologue.cmp_length + 3);
    }
  else if ((target->view_matches(view, view_size, fnoffset, prologue.lea[0],
                                 prologue.lea_length)
            || target->view_matches(view, view_size, fnoffset, prologue.lea[1],
                                    prologue.lea_length))
           && fnsize > prologue.lea_length + 4
           && fnoffset + prologue.lea_length + 4 <= view_size)
    {
      // Only this branch checks that the 4 displacement bytes lie inside the view. The
      // displacement is lowered by the adjust size: -0x100 with an adjust of 0x4000 becomes
      // -0x4100, moving the computed address that much further down the stack.
      unsigned char* p = view + fnoffset + prologue.lea_length;
      uint32_t disp = elf::Swap<32, false>::readval(p);
      elf::Swap<32, false>::writeval(p, disp - opts().split_stack_adjust_size());
    }
  else
    {
      // With neither form found, an object marked as having no split-stack code is passed over
      // without an error; FROM and TO are set only after a successful patch.
      if (!object->has_no_split_stack())
        object->error(_("failed to match split-stack sequence at section %u offset %0zx"),
                      shndx, static_cast<size_t>(fnoffset));
      return;
    }
  *from = "__morestack";
  *to = "__morestack_non_split";
}

// Returns pointers into function-local constant tables: one 16-byte CIE per family and one 32-byte
// FDE per PLT form.
X86_plt_unwind
x86_plt_unwind(X86_family family, X86_plt_unwind_form form)
{
  static const size_t cie_size = 16;
  static const size_t fde_size = 32;
  // Version 1, augmentation "zR", code alignment 1, data alignment -4 or
  // -8, return address in %eip (8) or %rip (16), pc-relative sdata4
  // pointers; the CFA is the stack pointer plus the return address.
  static const unsigned char cie_i386[cie_size] = {
    0x01, 0x7a, 0x52, 0x00, 0x01, 0x7c, 0x08, 0x01, 0x1b, 0x0c, 0x04, 0x04, 0x88, 0x01, 0x00, 0x00,
  };
  static const unsigned char cie_x86_64[cie_size] = {
    0x01, 0x7a, 0x52, 0x00, 0x01, 0x78, 0x10, 0x01, 0x1b, 0x0c, 0x07, 0x08, 0x90, 0x01, 0x00, 0x00,
  };
  // The CFA grows by one word after the first entry's push and another
  // after its jump; inside the entries it is one word more once the push
  // has run, which the expression tells from the return address's offset
  // in its entry.
  static const unsigned char fde_i386[fde_size] = {
    0, 0, 0, 0, 0, 0, 0, 0,
    0x00, 0x0e, 0x08, 0x46, 0x0e, 0x0c, 0x4a, 0x0f, 0x0b, 0x74, 0x04, 0x78, 0x00, 0x3f,
    0x1a, 0x3b, 0x2a, 0x32, 0x24, 0x22, 0x00, 0x00, 0x00, 0x00,
  };
  static const unsigned char fde_i386_nacl[fde_size] = {
    0, 0, 0, 0, 0, 0, 0, 0,
    0x00, 0x0e, 0x08, 0x46, 0x0e, 0x0c, 0x7a, 0x0f, 0x0d, 0x74, 0x04, 0x78, 0x00, 0x08,
    0x3f, 0x1a, 0x08, 0x25, 0x2a, 0x32, 0x24, 0x22, 0x00, 0x00,
  };
  static const unsigned char fde_standard[fde_size] = {
    0, 0, 0, 0, 0, 0, 0, 0,
    0x00, 0x0e, 0x10, 0x46, 0x0e, 0x18, 0x4a, 0x0f, 0x0b, 0x77, 0x08, 0x80, 0x00, 0x3f,
    0x1a, 0x3b, 0x2a, 0x33, 0x24, 0x22, 0x00, 0x00, 0x00, 0x00,
  };
  static const unsigned char fde_ibt[fde_size] = {
    0, 0, 0, 0, 0, 0, 0, 0,
    0x00, 0x0e, 0x10, 0x46, 0x0e, 0x18, 0x4a, 0x0f, 0x0b, 0x77, 0x08, 0x80, 0x00, 0x3f,
    0x1a, 0x39, 0x2a, 0x33, 0x24, 0x22, 0x00, 0x00, 0x00, 0x00,
  };
  static const unsigned char fde_bnd[fde_size] = {
    0, 0, 0, 0, 0, 0, 0, 0,
    0x00, 0x0e, 0x10, 0x46, 0x0e, 0x18, 0x4a, 0x0f, 0x0b, 0x77, 0x08, 0x80, 0x00, 0x3f,
    0x1a, 0x35, 0x2a, 0x33, 0x24, 0x22, 0x00, 0x00, 0x00, 0x00,
  };
  static const unsigned char fde_nacl[fde_size] = {
    0, 0, 0, 0, 0, 0, 0, 0,
    0x00, 0x0e, 0x10, 0x46, 0x0e, 0x18, 0x7a, 0x0f, 0x0d, 0x77, 0x08, 0x80, 0x00, 0x08,
    0x3f, 0x1a, 0x08, 0x25, 0x2a, 0x33, 0x24, 0x22, 0x00, 0x00,
  };
  // i386 has only the standard and Native Client forms; asking for IBT or BND there is treated as
  // unreachable.
  if (family == X86_FAMILY_I386)
    {
      if (form != X86_UNWIND_STANDARD && form != X86_UNWIND_NACL)
        quarn_unreachable();
      return { cie_i386, cie_size, form == X86_UNWIND_NACL ? fde_i386_nacl : fde_i386,
               fde_size };
    }
  // For x86-64, IBT, BND and Native Client each get their own FDE, and any other form falls back
  // to the standard one.
  const unsigned char* fde = fde_standard;
  switch (form)
    {
    case X86_UNWIND_IBT:
      fde = fde_ibt;
      break;
    case X86_UNWIND_BND:
      fde = fde_bnd;
      break;
    case X86_UNWIND_NACL:
      fde = fde_nacl;
      break;
    default:
      break;
    }
  return { cie_x86_64, cie_size, fde, fde_size };
}

} // namespace quarn
