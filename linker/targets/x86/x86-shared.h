// What the i386 and the x86-64 backends do alike: the no-op code that fills
// gaps in code, the fix-up of split-stack prologues of functions called
// from split-stack code, the unwind description of their PLTs, and the
// scan-time helpers for GOT and TLS entries of local symbols.
#ifndef QUARN_LINKER_TARGETS_X86_X86_SHARED_H
#define QUARN_LINKER_TARGETS_X86_X86_SHARED_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace quarn
{

class Relobj;
class Target;

enum X86_family
{
  X86_FAMILY_I386,
  X86_FAMILY_X86_64
};

// LENGTH bytes of no-op code: a jump over the rest from 16 bytes on, else
// the family's longest no-op forms.
std::string x86_code_fill(X86_family family, size_t length);

// The prologue forms of a split-stack function: the stack-limit compare
// (CMP, CMP_LENGTH bytes) or one of the two leas of an address below the
// stack pointer (LEA_LENGTH bytes, the displacement right after them).
struct X86_split_stack_prologue
{
  const unsigned char* cmp;
  size_t cmp_length;
  const unsigned char* lea[2];
  size_t lea_length;
};

const X86_split_stack_prologue& x86_split_stack_prologue(X86_family family, int size);

// Makes the function at FNOFFSET (FNSIZE bytes) of VIEW, section SHNDX of
// OBJECT, call __morestack_non_split: a compare becomes stc and no-ops, a
// lea asks for --split-stack-adjust-size more stack. Sets FROM and TO to
// the names to swap, or reports the unknown prologue.
void x86_fix_split_stack_call(const Target* target, const X86_split_stack_prologue& prologue,
                              Relobj* object, unsigned int shndx, uint64_t fnoffset,
                              uint64_t fnsize, unsigned char* view, uint64_t view_size,
                              std::string* from, std::string* to);

// The unwind description of a PLT: one CIE and one FDE, whose first eight
// bytes (start and length of the PLT) the .eh_frame writer fills in.
struct X86_plt_unwind
{
  const unsigned char* cie;
  size_t cie_size;
  const unsigned char* fde;
  size_t fde_size;
};

// PLT forms with their own FDE.
enum X86_plt_unwind_form
{
  X86_UNWIND_STANDARD,
  X86_UNWIND_IBT,
  X86_UNWIND_BND,
  X86_UNWIND_NACL
};

X86_plt_unwind x86_plt_unwind(X86_family family, X86_plt_unwind_form form);

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_X86_X86_SHARED_H
