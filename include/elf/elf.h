// The ELF format layer: everything that does not belong to one machine.
//
//   elf/constants.h  identification, section, segment, symbol, dynamic,
//                    note, version and other constants
//   elf/swap.h       byte-order aware reads and writes (Swap<bits, big_endian>)
//   elf/records.h    record views and writers over both classes and byte
//                    orders, Elf_types<size>, Elf_sizes<size>
//   elf/file.h       recognising an ELF file from its first bytes
//
// Each machine's relocation numbers, header flags and attribute tags are in
// its own header (elf/arm.h, elf/i386.h, elf/x86_64.h, ...), included by the
// code that needs them.

#ifndef QUARN_ELF_ELF_H
#define QUARN_ELF_ELF_H

#include "elf/constants.h"
#include "elf/swap.h"
#include "elf/records.h"
#include "elf/file.h"

#endif // QUARN_ELF_ELF_H
