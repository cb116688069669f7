// Pieces of relocation scanning that the i386 and x86-64 scanners share:
// reading the input byte an instruction rewrite depends on, the section of
// a local symbol that a dynamic relocation or a TLS pair refers to, and the
// IFUNC test of a relocation type.
#ifndef QUARN_LINKER_TARGETS_X86_X86_SCAN_H
#define QUARN_LINKER_TARGETS_X86_X86_SCAN_H

#include <cstdint>

#include "elf/elf.h"
#include "linker/core/errors.h"
#include "linker/input/object.h"
#include "linker/reloc/relocate.h"

namespace quarn
{

// The input bytes of one data section at a time, for the opcode tests of
// the scan.
template<int size>
class X86_section_bytes
{
 public:
  // The byte at OFFSET of section SHNDX of OBJECT, or -1 outside it.
  int at(Sized_relobj_file<size, false>* object, unsigned int shndx, uint64_t offset)
  {
    if (this->shndx_ != shndx)
      {
        this->contents_ = object->section_contents(shndx, &this->size_, false);
        this->shndx_ = shndx;
      }
    if (offset >= this->size_)
      return -1;
    return this->contents_[offset];
  }

 private:
  const unsigned char* contents_ = nullptr;
  uint64_t size_ = 0;
  unsigned int shndx_ = -1U;
};

// The ordinary section index of local R_SYM (LSYM) of OBJECT in *SHNDX;
// for a special index, reports MESSAGE ("... %u has bad shndx %u") against
// the object and returns false.
template<int size>
bool
x86_local_section_index(Sized_relobj_file<size, false>* object, unsigned int r_sym,
                        const elf::Sym<size, false>& lsym, const char* message,
                        unsigned int* shndx)
{
  bool is_ordinary;
  *shndx = relocate_internal::local_symbol_shndx(object, r_sym, lsym, &is_ordinary);
  if (is_ordinary)
    return true;
  object->error(message, r_sym, *shndx);
  return false;
}

// The section index, in *SHNDX, of section symbol R_SYM (LSYM) of OBJECT
// that a dynamic relocation will name: the relocation names the section,
// so the symbol must stand for its start. A special index or a non-zero
// value is reported against the object and gives false.
template<int size>
bool
x86_dynamic_section_symbol_index(Sized_relobj_file<size, false>* object, unsigned int r_sym,
                                 const elf::Sym<size, false>& lsym, unsigned int* shndx)
{
  if (!x86_local_section_index(object, r_sym, lsym, _("section symbol %u has bad shndx %u"),
                               shndx))
    return false;
  if (lsym.get_st_value() == 0)
    return true;
  object->error(_("section symbol %u has a non-zero value"), r_sym);
  return false;
}

// Whether LSYM is a section symbol, which a dynamic relocation of type
// R_TYPE (a thread-pointer offset, a GOT slot) cannot name: the dynamic
// symbol table holds no section symbols. Reports it against OBJECT.
template<int size>
bool
x86_refuse_dynamic_section_symbol(Relobj* object, const elf::Sym<size, false>& lsym,
                                  unsigned int r_type)
{
  if (lsym.get_st_type() != elf::STT_SECTION)
    return false;
  report_error(_("%s: unsupported reloc %u against a section symbol in a shared object"),
               object->name().c_str(), r_type);
  return true;
}

// Whether a relocation with reference FLAGS against an IFUNC symbol needs
// the symbol's PLT entry; a TLS type is reported.
inline bool
x86_reloc_needs_plt_for_ifunc(Relobj* object, int flags, unsigned int r_type)
{
  if ((flags & 4) != 0)
    report_error(_("%s: unsupported TLS reloc %u for IFUNC symbol"), object->name().c_str(),
                  r_type);
  return flags != 0;
}

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_X86_X86_SCAN_H
