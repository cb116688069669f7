// The i386 relocation types as the backend sorts them: which kind of
// reference each makes, how many bytes it patches, the keys of the GOT
// entries and the TLS models. Nothing here knows of symbols or layout.
#ifndef QUARN_LINKER_TARGETS_X86_I386_RELOC_H
#define QUARN_LINKER_TARGETS_X86_I386_RELOC_H

#include <cstdint>

#include "elf/i386.h"

namespace quarn
{

// The keys under which symbols keep their GOT offsets.
enum I386_got_type
{
  I386_GOT_STANDARD = 0,
  I386_GOT_TLS_OFFSET = 1,
  // The negated offset R_386_TLS_IE_32 loads.
  I386_GOT_TLS_OFFSET_NEG = 2,
  I386_GOT_TLS_PAIR = 3,
  I386_GOT_TLS_DESC = 4
};

// The TLS model a relocation is moved to.
enum I386_tls_optimization
{
  I386_TLS_NONE = 0,
  I386_TLS_TO_LOCAL_EXEC = 2,
  I386_TLS_TO_INITIAL_EXEC = 3
};

// Reference flags: bit 0 absolute, bit 1 PC-relative, bit 2 TLS, bit 3
// function call.
inline int
i386_reloc_reference_flags(unsigned int r_type)
{
  static const unsigned char flags[44] = {
    0,                    // NONE
    1, 2, 1, 10,          // 32, PC32, GOT32, PLT32
    0, 0, 0, 0,           // COPY, GLOB_DAT, JUMP_SLOT, RELATIVE
    2, 0,                 // GOTOFF, GOTPC
    0, 0, 0, 0,           // 32PLT, 12, 13, TLS_TPOFF
    4, 4, 4, 4, 4,        // TLS_IE, TLS_GOTIE, TLS_LE, TLS_GD, TLS_LDM
    1, 2, 1, 2,           // 16, PC16, 8, PC8
    0, 0, 0, 0, 0, 0, 0, 0, // the Sun-model TLS types
    4, 4, 4,              // TLS_LDO_32, TLS_IE_32, TLS_LE_32
    0, 0, 0, 0,           // TLS_DTPMOD32, TLS_DTPOFF32, TLS_TPOFF32, SIZE32
    4, 4,                 // TLS_GOTDESC, TLS_DESC_CALL
    0, 0,                 // TLS_DESC, IRELATIVE
    1,                    // GOT32X
  };
  return r_type < sizeof flags ? flags[r_type] : 0;
}

// How relocatable output and folding see a type's field.
enum I386_field_class
{
  I386_FIELD_SIZED,
  I386_FIELD_UNEXPECTED,
  I386_FIELD_UNSUPPORTED
};

// The bytes a type patches in relocatable output (0 for the TLS types,
// whose sequences are not compared), and whether the type may appear in
// an object at all.
inline unsigned int
i386_relocatable_field_size(unsigned int r_type, I386_field_class* field_class)
{
  *field_class = I386_FIELD_SIZED;
  switch (r_type)
    {
    case elf::R_386_32:
    case elf::R_386_PC32:
    case elf::R_386_GOT32:
    case elf::R_386_PLT32:
    case elf::R_386_GOTOFF:
    case elf::R_386_GOTPC:
    case elf::R_386_GOT32X:
      return 4;
    case elf::R_386_16:
    case elf::R_386_PC16:
      return 2;
    case elf::R_386_8:
    case elf::R_386_PC8:
      return 1;
    case elf::R_386_NONE:
    case elf::R_386_GNU_VTINHERIT:
    case elf::R_386_GNU_VTENTRY:
    case elf::R_386_TLS_IE:
    case elf::R_386_TLS_GOTIE:
    case elf::R_386_TLS_LE:
    case elf::R_386_TLS_GD:
    case elf::R_386_TLS_LDM:
    case elf::R_386_TLS_LDO_32:
    case elf::R_386_TLS_IE_32:
    case elf::R_386_TLS_LE_32:
    case elf::R_386_TLS_GOTDESC:
    case elf::R_386_TLS_DESC_CALL:
      return 0;
    case elf::R_386_COPY:
    case elf::R_386_GLOB_DAT:
    case elf::R_386_JUMP_SLOT:
    case elf::R_386_RELATIVE:
    case elf::R_386_TLS_TPOFF:
    case elf::R_386_TLS_DTPMOD32:
    case elf::R_386_TLS_DTPOFF32:
    case elf::R_386_TLS_TPOFF32:
    case elf::R_386_TLS_DESC:
    case elf::R_386_IRELATIVE:
      *field_class = I386_FIELD_UNEXPECTED;
      return 0;
    default:
      *field_class = I386_FIELD_UNSUPPORTED;
      return 0;
    }
}

// The bytes the relocator writes at a relocation's offset; the TLS
// rewrites check their wider ranges themselves.
inline unsigned int
i386_reloc_field_size(unsigned int r_type)
{
  switch (r_type)
    {
    case elf::R_386_NONE:
    case elf::R_386_GNU_VTINHERIT:
    case elf::R_386_GNU_VTENTRY:
    case elf::R_386_TLS_DESC_CALL:
      return 0;
    case elf::R_386_16:
    case elf::R_386_PC16:
      return 2;
    case elf::R_386_8:
    case elf::R_386_PC8:
      return 1;
    default:
      return 4;
    }
}

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_X86_I386_RELOC_H
