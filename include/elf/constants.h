// ELF constants that do not belong to one machine: identification, file and
// machine numbers, section, segment, symbol, dynamic-section, note,
// compression, group and version values. Processor-specific values of
// section, segment and dynamic tables live here too, because generic code
// reads and prints them; relocation numbers, header flags and attribute tags
// of a machine are in that machine's own header (elf/arm.h and friends).
//
// Each constant has the type of the field it goes into, so that comparing
// or storing it needs no cast: bytes for identification and symbol info,
// 16 bits for half-words, 32 bits for words, 64 bits for section flags
// (so that ~SHF_x keeps the upper half of a 64-bit sh_flags) and signed
// 32 bits for dynamic tags.

#ifndef QUARN_ELF_CONSTANTS_H
#define QUARN_ELF_CONSTANTS_H

#include <cstdint>

namespace quarn {
namespace elf {

// Identification bytes at the start of the file header.

inline constexpr int EI_MAG0 = 0;
// Each EI_ value is an index into the e_ident byte array, which has the same layout in 32- and
// 64-bit files. These bytes can therefore be read before the class is known.
inline constexpr int EI_MAG1 = 1;
inline constexpr int EI_MAG2 = 2;
inline constexpr int EI_MAG3 = 3;
inline constexpr int EI_CLASS = 4;
inline constexpr int EI_DATA = 5;
inline constexpr int EI_VERSION = 6;
inline constexpr int EI_OSABI = 7;
inline constexpr int EI_ABIVERSION = 8;
// Bytes from EI_PAD up to EI_NIDENT - 1, that is 9 to 15, are padding.
inline constexpr int EI_PAD = 9;
// The size of e_ident. The header fields that follow it, starting with e_type, begin at this
// offset.
inline constexpr int EI_NIDENT = 16;

inline constexpr unsigned char ELFMAG0 = 0x7f;
inline constexpr unsigned char ELFMAG1 = 'E';
inline constexpr unsigned char ELFMAG2 = 'L';
inline constexpr unsigned char ELFMAG3 = 'F';
// The count of magic bytes. A file is ELF when its first SELFMAG bytes equal ELFMAG0 to ELFMAG3,
// that is 0x7f 'E' 'L' 'F'.
inline constexpr int SELFMAG = 4;

inline constexpr unsigned char ELFCLASSNONE = 0;
// The EI_CLASS byte selects the 32- or 64-bit layout of every header and table after e_ident.
// ELFCLASSNONE, or any value other than these two, is not a usable class.
inline constexpr unsigned char ELFCLASS32 = 1;
inline constexpr unsigned char ELFCLASS64 = 2;

inline constexpr unsigned char ELFDATANONE = 0;
// EI_DATA gives the byte order of every multi-byte field. With ELFDATA2LSB the half-word 0x0028
// (EM_ARM) is stored as 0x28 0x00; with ELFDATA2MSB it is stored as 0x00 0x28. Fields must be
// converted to host order before they are compared with the 16- and 32-bit constants here.
inline constexpr unsigned char ELFDATA2LSB = 1;
inline constexpr unsigned char ELFDATA2MSB = 2;

// Used both in EI_VERSION and in e_version.
inline constexpr uint32_t EV_NONE = 0;
// Typed as a word to match e_version. When it is compared with the EI_VERSION byte, the byte is
// promoted without loss.
inline constexpr uint32_t EV_CURRENT = 1;

inline constexpr unsigned char ELFOSABI_NONE = 0;
inline constexpr unsigned char ELFOSABI_NETBSD = 2;
inline constexpr unsigned char ELFOSABI_GNU = 3;
// ELFOSABI_GNU and ELFOSABI_LINUX are the same value 3, so only one of them may appear as a case
// label in a switch over EI_OSABI.
inline constexpr unsigned char ELFOSABI_LINUX = 3;
inline constexpr unsigned char ELFOSABI_HURD = 4;
inline constexpr unsigned char ELFOSABI_SOLARIS = 6;
inline constexpr unsigned char ELFOSABI_FREEBSD = 9;
inline constexpr unsigned char ELFOSABI_OPENBSD = 12;
// OS/ABI values from 64 up are processor-specific. These ARM values mean something only together
// with e_machine EM_ARM.
inline constexpr unsigned char ELFOSABI_ARM_AEABI = 64;
inline constexpr unsigned char ELFOSABI_ARM_FDPIC = 65;
inline constexpr unsigned char ELFOSABI_ARM = 97;
inline constexpr unsigned char ELFOSABI_STANDALONE = 255;

// e_type.

inline constexpr uint16_t ET_NONE = 0;
inline constexpr uint16_t ET_REL = 1;
inline constexpr uint16_t ET_EXEC = 2;
inline constexpr uint16_t ET_DYN = 3;
inline constexpr uint16_t ET_CORE = 4;
// ET_LOOS..ET_HIOS and ET_LOPROC..ET_HIPROC are inclusive ranges. ET_HIPROC is the largest
// uint16_t, so for a 16-bit e_type the test e_type >= ET_LOPROC alone finds the processor range.
inline constexpr uint16_t ET_LOOS = 0xfe00;
inline constexpr uint16_t ET_HIOS = 0xfeff;
inline constexpr uint16_t ET_LOPROC = 0xff00;
inline constexpr uint16_t ET_HIPROC = 0xffff;

// e_machine.

inline constexpr uint16_t EM_NONE = 0;
inline constexpr uint16_t EM_SPARC = 2;
inline constexpr uint16_t EM_386 = 3;
inline constexpr uint16_t EM_68K = 4;
inline constexpr uint16_t EM_88K = 5;
inline constexpr uint16_t EM_IAMCU = 6;
inline constexpr uint16_t EM_860 = 7;
inline constexpr uint16_t EM_MIPS = 8;
inline constexpr uint16_t EM_S370 = 9;
inline constexpr uint16_t EM_MIPS_RS3_LE = 10;
inline constexpr uint16_t EM_PARISC = 15;
inline constexpr uint16_t EM_SPARC32PLUS = 18;
inline constexpr uint16_t EM_960 = 19;
inline constexpr uint16_t EM_PPC = 20;
inline constexpr uint16_t EM_PPC64 = 21;
inline constexpr uint16_t EM_S390 = 22;
inline constexpr uint16_t EM_SPU = 23;
// An EM_ARM file takes its relocation numbers, e_flags and attribute tags from elf/arm.h.
inline constexpr uint16_t EM_ARM = 40;
inline constexpr uint16_t EM_ALPHA = 41;
inline constexpr uint16_t EM_SH = 42;
inline constexpr uint16_t EM_SPARCV9 = 43;
inline constexpr uint16_t EM_ARC = 45;
inline constexpr uint16_t EM_H8_300 = 46;
inline constexpr uint16_t EM_H8_300H = 47;
inline constexpr uint16_t EM_H8S = 48;
inline constexpr uint16_t EM_H8_500 = 49;
inline constexpr uint16_t EM_IA_64 = 50;
inline constexpr uint16_t EM_COLDFIRE = 52;
inline constexpr uint16_t EM_68HC12 = 53;
inline constexpr uint16_t EM_X86_64 = 62;
inline constexpr uint16_t EM_PDP10 = 64;
inline constexpr uint16_t EM_PDP11 = 65;
inline constexpr uint16_t EM_68HC16 = 69;
inline constexpr uint16_t EM_68HC11 = 70;
inline constexpr uint16_t EM_68HC08 = 71;
inline constexpr uint16_t EM_68HC05 = 72;
inline constexpr uint16_t EM_VAX = 75;
inline constexpr uint16_t EM_CRIS = 76;
inline constexpr uint16_t EM_MMIX = 80;
inline constexpr uint16_t EM_AVR = 83;
inline constexpr uint16_t EM_FR30 = 84;
inline constexpr uint16_t EM_D10V = 85;
inline constexpr uint16_t EM_D30V = 86;
inline constexpr uint16_t EM_V850 = 87;
inline constexpr uint16_t EM_M32R = 88;
inline constexpr uint16_t EM_MN10300 = 89;
inline constexpr uint16_t EM_MN10200 = 90;
inline constexpr uint16_t EM_PJ = 91;
inline constexpr uint16_t EM_OPENRISC = 92;
inline constexpr uint16_t EM_ARC_COMPACT = 93;
inline constexpr uint16_t EM_XTENSA = 94;
inline constexpr uint16_t EM_NS32K = 97;
inline constexpr uint16_t EM_MSP430 = 105;
inline constexpr uint16_t EM_BLACKFIN = 106;
inline constexpr uint16_t EM_L1OM = 180;
inline constexpr uint16_t EM_K1OM = 181;
inline constexpr uint16_t EM_AARCH64 = 183;
inline constexpr uint16_t EM_AVR32 = 185;
inline constexpr uint16_t EM_TILE64 = 187;
inline constexpr uint16_t EM_TILEPRO = 188;
inline constexpr uint16_t EM_MICROBLAZE = 189;
inline constexpr uint16_t EM_TILEGX = 191;
inline constexpr uint16_t EM_RISCV = 243;
inline constexpr uint16_t EM_BPF = 247;
// The first machine number here above 255. e_machine must therefore be handled as a full half-word
// and never truncated to a byte.
inline constexpr uint16_t EM_LOONGARCH = 258;

// Section indexes with a special meaning.

inline constexpr uint32_t SHN_UNDEF = 0;
// SHN_LORESERVE and SHN_LOPROC share 0xff00. Indexes from here to SHN_HIRESERVE are not real
// section numbers. A 16-bit st_shndx or e_shstrndx in that range has to be decoded, not used to
// index the section table.
inline constexpr uint32_t SHN_LORESERVE = 0xff00;
inline constexpr uint32_t SHN_LOPROC = 0xff00;
inline constexpr uint32_t SHN_HIPROC = 0xff1f;
inline constexpr uint32_t SHN_LOOS = 0xff20;
inline constexpr uint32_t SHN_HIOS = 0xff3f;
// A symbol in SHN_ABS has a value that is not relative to any section. A symbol in SHN_COMMON is
// an unallocated common block.
inline constexpr uint32_t SHN_ABS = 0xfff1;
inline constexpr uint32_t SHN_COMMON = 0xfff2;
// SHN_XINDEX in a symbol's st_shndx means the real index is in the matching entry of the
// SHT_SYMTAB_SHNDX section. Because these constants are 32-bit, they compare correctly against an
// index already widened for that case.
inline constexpr uint32_t SHN_XINDEX = 0xffff;
inline constexpr uint32_t SHN_HIRESERVE = 0xffff;

// Processor-specific common and special sections.
inline constexpr uint32_t SHN_X86_64_LCOMMON = 0xff02;
// These indexes share numbers across machines. 0xff00 is both SHN_MIPS_ACOMMON and SHN_LOPROC, and
// 0xff02 is both SHN_MIPS_DATA and SHN_X86_64_LCOMMON. The meaning of an index in this block
// therefore depends on e_machine.
inline constexpr uint32_t SHN_MIPS_ACOMMON = 0xff00;
inline constexpr uint32_t SHN_MIPS_TEXT = 0xff01;
inline constexpr uint32_t SHN_MIPS_DATA = 0xff02;
inline constexpr uint32_t SHN_MIPS_SCOMMON = 0xff03;
inline constexpr uint32_t SHN_MIPS_SUNDEFINED = 0xff04;

// sh_type.

inline constexpr uint32_t SHT_NULL = 0;
inline constexpr uint32_t SHT_PROGBITS = 1;
inline constexpr uint32_t SHT_SYMTAB = 2;
inline constexpr uint32_t SHT_STRTAB = 3;
inline constexpr uint32_t SHT_RELA = 4;
inline constexpr uint32_t SHT_HASH = 5;
inline constexpr uint32_t SHT_DYNAMIC = 6;
inline constexpr uint32_t SHT_NOTE = 7;
// A SHT_NOBITS section occupies no bytes in the file. Its sh_size gives only the size in memory,
// and there are no contents at sh_offset to read.
inline constexpr uint32_t SHT_NOBITS = 8;
// SHT_REL entries keep the addend in the relocated field itself. SHT_RELA entries (type 4) carry
// an explicit r_addend.
inline constexpr uint32_t SHT_REL = 9;
inline constexpr uint32_t SHT_SHLIB = 10;
inline constexpr uint32_t SHT_DYNSYM = 11;
// Types 12 and 13 have no name here.
inline constexpr uint32_t SHT_INIT_ARRAY = 14;
inline constexpr uint32_t SHT_FINI_ARRAY = 15;
inline constexpr uint32_t SHT_PREINIT_ARRAY = 16;
inline constexpr uint32_t SHT_GROUP = 17;
// Runs parallel to the symbol table it is linked to. Entry i holds the full section index of
// symbol i when that symbol's st_shndx is SHN_XINDEX.
inline constexpr uint32_t SHT_SYMTAB_SHNDX = 18;
// Holds relative relocations in a packed address-and-bitmap form, with no symbol or type per
// entry.
inline constexpr uint32_t SHT_RELR = 19;
inline constexpr uint32_t SHT_LOOS = 0x60000000;
inline constexpr uint32_t SHT_HIOS = 0x6fffffff;
inline constexpr uint32_t SHT_LOPROC = 0x70000000;
inline constexpr uint32_t SHT_HIPROC = 0x7fffffff;
inline constexpr uint32_t SHT_LOUSER = 0x80000000;
// The user range runs to the top of uint32_t, so any type at or above 0x80000000 falls in it.
inline constexpr uint32_t SHT_HIUSER = 0xffffffff;

// The incremental-link data sections this linker stores in its output.
inline constexpr uint32_t SHT_GNU_INCREMENTAL_INPUTS = 0x6fff4700;
// The four incremental-link types take consecutive values from 0x6fff4700, inside the OS range
// SHT_LOOS to SHT_HIOS.
inline constexpr uint32_t SHT_GNU_INCREMENTAL_SYMTAB = 0x6fff4701;
inline constexpr uint32_t SHT_GNU_INCREMENTAL_RELOCS = 0x6fff4702;
inline constexpr uint32_t SHT_GNU_INCREMENTAL_GOT_PLT = 0x6fff4703;

inline constexpr uint32_t SHT_GNU_ATTRIBUTES = 0x6ffffff5;
inline constexpr uint32_t SHT_GNU_HASH = 0x6ffffff6;
inline constexpr uint32_t SHT_GNU_LIBLIST = 0x6ffffff7;
inline constexpr uint32_t SHT_CHECKSUM = 0x6ffffff8;
inline constexpr uint32_t SHT_GNU_verdef = 0x6ffffffd;
inline constexpr uint32_t SHT_GNU_verneed = 0x6ffffffe;
// SHT_GNU_versym equals SHT_HIOS, the last OS-specific type.
inline constexpr uint32_t SHT_GNU_versym = 0x6fffffff;

// Processor section types reuse numbers. 0x70000001 is SHT_ARM_EXIDX, SHT_X86_64_UNWIND and
// SHT_MIPS_MSYM alike, and 0x70000000 is both SHT_SPARC_GOTDATA and SHT_MIPS_LIBLIST. Check
// e_machine before matching any type from SHT_LOPROC up.
inline constexpr uint32_t SHT_ARM_EXIDX = 0x70000001;
inline constexpr uint32_t SHT_ARM_PREEMPTMAP = 0x70000002;
// The contents start with ATTRIBUTES_FORMAT_VERSION and are followed by vendor subsections, among
// them the "aeabi" subsection whose tags are in elf/arm.h.
inline constexpr uint32_t SHT_ARM_ATTRIBUTES = 0x70000003;
inline constexpr uint32_t SHT_ARM_DEBUGOVERLAY = 0x70000004;
inline constexpr uint32_t SHT_ARM_OVERLAYSECTION = 0x70000005;

inline constexpr uint32_t SHT_X86_64_UNWIND = 0x70000001;

inline constexpr uint32_t SHT_SPARC_GOTDATA = 0x70000000;

inline constexpr uint32_t SHT_MIPS_LIBLIST = 0x70000000;
inline constexpr uint32_t SHT_MIPS_MSYM = 0x70000001;
inline constexpr uint32_t SHT_MIPS_CONFLICT = 0x70000002;
inline constexpr uint32_t SHT_MIPS_GPTAB = 0x70000003;
inline constexpr uint32_t SHT_MIPS_UCODE = 0x70000004;
inline constexpr uint32_t SHT_MIPS_DEBUG = 0x70000005;
inline constexpr uint32_t SHT_MIPS_REGINFO = 0x70000006;
inline constexpr uint32_t SHT_MIPS_PACKAGE = 0x70000007;
inline constexpr uint32_t SHT_MIPS_PACKSYM = 0x70000008;
inline constexpr uint32_t SHT_MIPS_RELD = 0x70000009;
// There is no name at 0x7000000a, 0x7000000e or 0x7000000f.
inline constexpr uint32_t SHT_MIPS_IFACE = 0x7000000b;
inline constexpr uint32_t SHT_MIPS_CONTENT = 0x7000000c;
inline constexpr uint32_t SHT_MIPS_OPTIONS = 0x7000000d;
inline constexpr uint32_t SHT_MIPS_SHDR = 0x70000010;
inline constexpr uint32_t SHT_MIPS_FDESC = 0x70000011;
inline constexpr uint32_t SHT_MIPS_EXTSYM = 0x70000012;
inline constexpr uint32_t SHT_MIPS_DENSE = 0x70000013;
inline constexpr uint32_t SHT_MIPS_PDESC = 0x70000014;
inline constexpr uint32_t SHT_MIPS_LOCSYM = 0x70000015;
inline constexpr uint32_t SHT_MIPS_AUXSYM = 0x70000016;
inline constexpr uint32_t SHT_MIPS_OPTSYM = 0x70000017;
inline constexpr uint32_t SHT_MIPS_LOCSTR = 0x70000018;
inline constexpr uint32_t SHT_MIPS_LINE = 0x70000019;
inline constexpr uint32_t SHT_MIPS_RFDESC = 0x7000001a;
inline constexpr uint32_t SHT_MIPS_DELTASYM = 0x7000001b;
inline constexpr uint32_t SHT_MIPS_DELTAINST = 0x7000001c;
inline constexpr uint32_t SHT_MIPS_DELTACLASS = 0x7000001d;
inline constexpr uint32_t SHT_MIPS_DWARF = 0x7000001e;
inline constexpr uint32_t SHT_MIPS_DELTADECL = 0x7000001f;
inline constexpr uint32_t SHT_MIPS_SYMBOL_LIB = 0x70000020;
inline constexpr uint32_t SHT_MIPS_EVENTS = 0x70000021;
inline constexpr uint32_t SHT_MIPS_TRANSLATE = 0x70000022;
inline constexpr uint32_t SHT_MIPS_PIXIE = 0x70000023;
inline constexpr uint32_t SHT_MIPS_XLATE = 0x70000024;
inline constexpr uint32_t SHT_MIPS_XLATE_DEBUG = 0x70000025;
inline constexpr uint32_t SHT_MIPS_WHIRL = 0x70000026;
inline constexpr uint32_t SHT_MIPS_EH_REGION = 0x70000027;
inline constexpr uint32_t SHT_MIPS_XLATE_OLD = 0x70000028;
inline constexpr uint32_t SHT_MIPS_PDR_EXCEPTION = 0x70000029;
inline constexpr uint32_t SHT_MIPS_ABIFLAGS = 0x7000002a;
inline constexpr uint32_t SHT_MIPS_XHASH = 0x7000002b;

// sh_flags.

inline constexpr uint64_t SHF_WRITE = 0x1;
// Worked through: ~SHF_WRITE is 0xfffffffffffffffe, so sh_flags & ~SHF_WRITE clears bit 0 and
// keeps bits 32 to 63. The same expression on a uint32_t constant would give 0xfffffffe;
// zero-extended, it would clear the upper half.
inline constexpr uint64_t SHF_ALLOC = 0x2;
inline constexpr uint64_t SHF_EXECINSTR = 0x4;
// SHF_MERGE sections hold entries of sh_entsize bytes each, which may be merged with duplicates.
// With SHF_STRINGS the entries are NUL-terminated strings whose character size is sh_entsize. Bit
// 0x8 has no name here.
inline constexpr uint64_t SHF_MERGE = 0x10;
inline constexpr uint64_t SHF_STRINGS = 0x20;
// With SHF_INFO_LINK, sh_info holds a section index. SHF_LINK_ORDER orders the section by the
// section named in its sh_link.
inline constexpr uint64_t SHF_INFO_LINK = 0x40;
inline constexpr uint64_t SHF_LINK_ORDER = 0x80;
inline constexpr uint64_t SHF_OS_NONCONFORMING = 0x100;
// Set on sections that are members of an SHT_GROUP section.
inline constexpr uint64_t SHF_GROUP = 0x200;
inline constexpr uint64_t SHF_TLS = 0x400;
// The contents then begin with a compression header whose ch_type is one of the ELFCOMPRESS values
// below, and sh_size counts the compressed bytes.
inline constexpr uint64_t SHF_COMPRESSED = 0x800;
// SHF_GNU_RETAIN (0x00200000) and SHF_GNU_MBIND (0x01000000) fall inside this mask. So do the MIPS
// bits from SHF_MIPS_NODUPES to SHF_MIPS_NOSTRIP below, and SHF_MIPS_NODUPES is the same bit as
// SHF_GNU_MBIND.
inline constexpr uint64_t SHF_MASKOS = 0x0ff00000;
inline constexpr uint64_t SHF_GNU_RETAIN = 0x00200000;
inline constexpr uint64_t SHF_GNU_MBIND = 0x01000000;
// SHF_ORDERED, SHF_EXCLUDE and the x86-64, ARM and MIPS bits from 0x10000000 up all lie in this
// mask and reuse the same four bits. SHF_EXCLUDE equals SHF_MIPS_STRING, SHF_ORDERED equals
// SHF_MIPS_ADDR, SHF_ARM_PURECODE equals SHF_MIPS_MERGE and SHF_X86_64_LARGE equals
// SHF_MIPS_GPREL. Read these bits only under the matching e_machine.
inline constexpr uint64_t SHF_MASKPROC = 0xf0000000;
inline constexpr uint64_t SHF_ORDERED = 0x40000000;
inline constexpr uint64_t SHF_EXCLUDE = 0x80000000;

inline constexpr uint64_t SHF_X86_64_LARGE = 0x10000000;
inline constexpr uint64_t SHF_ARM_PURECODE = 0x20000000;

inline constexpr uint64_t SHF_MIPS_GPREL = 0x10000000;
inline constexpr uint64_t SHF_MIPS_MERGE = 0x20000000;
inline constexpr uint64_t SHF_MIPS_ADDR = 0x40000000;
inline constexpr uint64_t SHF_MIPS_STRING = 0x80000000;
inline constexpr uint64_t SHF_MIPS_NOSTRIP = 0x08000000;
inline constexpr uint64_t SHF_MIPS_LOCAL = 0x04000000;
inline constexpr uint64_t SHF_MIPS_NAMES = 0x02000000;
inline constexpr uint64_t SHF_MIPS_NODUPES = 0x01000000;

// Compressed sections (ch_type of the compression header).

inline constexpr uint32_t ELFCOMPRESS_ZLIB = 1;
// Values of ch_type in the compression header that opens an SHF_COMPRESSED section.
inline constexpr uint32_t ELFCOMPRESS_ZSTD = 2;
inline constexpr uint32_t ELFCOMPRESS_LOOS = 0x60000000;
inline constexpr uint32_t ELFCOMPRESS_HIOS = 0x6fffffff;
inline constexpr uint32_t ELFCOMPRESS_LOPROC = 0x70000000;
inline constexpr uint32_t ELFCOMPRESS_HIPROC = 0x7fffffff;

// The flag word at the start of an SHT_GROUP section.

inline constexpr uint32_t GRP_COMDAT = 0x1;
// The flag word is followed by the indexes of the group's member sections. GRP_COMDAT means a link
// keeps only one group with a given signature.
inline constexpr uint32_t GRP_MASKOS = 0x0ff00000;
inline constexpr uint32_t GRP_MASKPROC = 0xf0000000;

// p_type.

inline constexpr uint32_t PT_NULL = 0;
// PT_LOAD segments are the ones mapped into memory. p_memsz may exceed p_filesz, and the
// difference is zero-filled.
inline constexpr uint32_t PT_LOAD = 1;
inline constexpr uint32_t PT_DYNAMIC = 2;
inline constexpr uint32_t PT_INTERP = 3;
inline constexpr uint32_t PT_NOTE = 4;
inline constexpr uint32_t PT_SHLIB = 5;
// PT_PHDR locates the program header table itself. PT_TLS describes the thread-local storage
// template.
inline constexpr uint32_t PT_PHDR = 6;
inline constexpr uint32_t PT_TLS = 7;
inline constexpr uint32_t PT_LOOS = 0x60000000;
inline constexpr uint32_t PT_HIOS = 0x6fffffff;
inline constexpr uint32_t PT_LOPROC = 0x70000000;
inline constexpr uint32_t PT_HIPROC = 0x7fffffff;

// The GNU segment types are consecutive values inside the OS range PT_LOOS to PT_HIOS. The p_flags
// of PT_GNU_STACK give the stack's permissions.
inline constexpr uint32_t PT_GNU_EH_FRAME = 0x6474e550;
inline constexpr uint32_t PT_GNU_STACK = 0x6474e551;
inline constexpr uint32_t PT_GNU_RELRO = 0x6474e552;
inline constexpr uint32_t PT_GNU_PROPERTY = 0x6474e553;

// 0x70000000 and 0x70000001 mean different things per machine. PT_ARM_EXIDX and PT_ARM_UNWIND are
// the same value, which also equals PT_AARCH64_UNWIND and PT_MIPS_RTPROC.
inline constexpr uint32_t PT_ARM_ARCHEXT = 0x70000000;
inline constexpr uint32_t PT_ARM_EXIDX = 0x70000001;
inline constexpr uint32_t PT_ARM_UNWIND = 0x70000001;

inline constexpr uint32_t PT_AARCH64_ARCHEXT = 0x70000000;
inline constexpr uint32_t PT_AARCH64_UNWIND = 0x70000001;

inline constexpr uint32_t PT_MIPS_REGINFO = 0x70000000;
inline constexpr uint32_t PT_MIPS_RTPROC = 0x70000001;
inline constexpr uint32_t PT_MIPS_OPTIONS = 0x70000002;
inline constexpr uint32_t PT_MIPS_ABIFLAGS = 0x70000003;

// p_flags.

inline constexpr uint32_t PF_X = 0x1;
// Permission bits combine by OR. A readable, executable text segment has p_flags PF_R | PF_X = 5,
// and a writable data segment has PF_R | PF_W = 6.
inline constexpr uint32_t PF_W = 0x2;
inline constexpr uint32_t PF_R = 0x4;
inline constexpr uint32_t PF_MASKOS = 0x0ff00000;
inline constexpr uint32_t PF_MASKPROC = 0xf0000000;

// Symbol binding (upper nibble of st_info).

inline constexpr unsigned char STB_LOCAL = 0;
// st_info packs binding and type as (bind << 4) | (type & 0xf). A global function therefore has
// st_info 0x12, and a local section symbol has 0x03.
inline constexpr unsigned char STB_GLOBAL = 1;
inline constexpr unsigned char STB_WEAK = 2;
inline constexpr unsigned char STB_LOOS = 10;
// STB_GNU_UNIQUE is the first OS value, equal to STB_LOOS.
inline constexpr unsigned char STB_GNU_UNIQUE = 10;
inline constexpr unsigned char STB_HIOS = 12;
inline constexpr unsigned char STB_LOPROC = 13;
inline constexpr unsigned char STB_HIPROC = 15;

// Symbol type (lower nibble of st_info).

inline constexpr unsigned char STT_NOTYPE = 0;
inline constexpr unsigned char STT_OBJECT = 1;
inline constexpr unsigned char STT_FUNC = 2;
inline constexpr unsigned char STT_SECTION = 3;
inline constexpr unsigned char STT_FILE = 4;
inline constexpr unsigned char STT_COMMON = 5;
inline constexpr unsigned char STT_TLS = 6;
inline constexpr unsigned char STT_LOOS = 10;
// STT_GNU_IFUNC equals STT_LOOS. Its st_value is the address of a resolver function, not of the
// final target.
inline constexpr unsigned char STT_GNU_IFUNC = 10;
inline constexpr unsigned char STT_HIOS = 12;
inline constexpr unsigned char STT_LOPROC = 13;
inline constexpr unsigned char STT_HIPROC = 15;

// A Thumb function in old-style ARM objects.
inline constexpr unsigned char STT_ARM_TFUNC = 13;
// Processor symbol types clash across machines. 13 is STT_LOPROC, STT_ARM_TFUNC and
// STT_SPARC_REGISTER, and 15 is STT_HIPROC as well as STT_ARM_16BIT, so check e_machine first.
inline constexpr unsigned char STT_ARM_16BIT = 15;
// A symbol naming a global register on SPARC.
inline constexpr unsigned char STT_SPARC_REGISTER = 13;

// Symbol visibility (low two bits of st_other).

inline constexpr unsigned char STV_DEFAULT = 0;
// Visibility is st_other & 3; the higher bits are not part of it. Compare the masked value:
// st_other 0x06 masks to 2, which is STV_HIDDEN.
inline constexpr unsigned char STV_INTERNAL = 1;
inline constexpr unsigned char STV_HIDDEN = 2;
inline constexpr unsigned char STV_PROTECTED = 3;

// The undefined symbol index.
inline constexpr uint32_t STN_UNDEF = 0;

// d_tag of the dynamic section.

inline constexpr int32_t DT_NULL = 0;
// The d_val of DT_NEEDED, DT_SONAME, DT_RPATH and DT_RUNPATH is an offset into the string table at
// DT_STRTAB.
inline constexpr int32_t DT_NEEDED = 1;
// DT_PLTRELSZ is the byte size of the relocations at DT_JMPREL. DT_PLTREL says whether those
// entries are DT_REL or DT_RELA.
inline constexpr int32_t DT_PLTRELSZ = 2;
inline constexpr int32_t DT_PLTGOT = 3;
inline constexpr int32_t DT_HASH = 4;
inline constexpr int32_t DT_STRTAB = 5;
inline constexpr int32_t DT_SYMTAB = 6;
inline constexpr int32_t DT_RELA = 7;
inline constexpr int32_t DT_RELASZ = 8;
inline constexpr int32_t DT_RELAENT = 9;
inline constexpr int32_t DT_STRSZ = 10;
inline constexpr int32_t DT_SYMENT = 11;
inline constexpr int32_t DT_INIT = 12;
inline constexpr int32_t DT_FINI = 13;
inline constexpr int32_t DT_SONAME = 14;
inline constexpr int32_t DT_RPATH = 15;
inline constexpr int32_t DT_SYMBOLIC = 16;
inline constexpr int32_t DT_REL = 17;
inline constexpr int32_t DT_RELSZ = 18;
inline constexpr int32_t DT_RELENT = 19;
inline constexpr int32_t DT_PLTREL = 20;
inline constexpr int32_t DT_DEBUG = 21;
inline constexpr int32_t DT_TEXTREL = 22;
inline constexpr int32_t DT_JMPREL = 23;
inline constexpr int32_t DT_BIND_NOW = 24;
inline constexpr int32_t DT_INIT_ARRAY = 25;
inline constexpr int32_t DT_FINI_ARRAY = 26;
inline constexpr int32_t DT_INIT_ARRAYSZ = 27;
inline constexpr int32_t DT_FINI_ARRAYSZ = 28;
inline constexpr int32_t DT_RUNPATH = 29;
// Tag 31 has no name here.
inline constexpr int32_t DT_FLAGS = 30;
// Tags from here up to DT_LOOS use the even/odd rule for d_ptr/d_val.
inline constexpr int32_t DT_ENCODING = 32;
// DT_ENCODING and DT_PREINIT_ARRAY share 32, so only one can be a case label. Worked example of
// the even/odd rule: 32, DT_SYMTAB_SHNDX (34) and DT_RELR (36) are even and hold addresses.
// DT_PREINIT_ARRAYSZ (33), DT_RELRSZ (35) and DT_RELRENT (37) are odd and hold values.
inline constexpr int32_t DT_PREINIT_ARRAY = 32;
inline constexpr int32_t DT_PREINIT_ARRAYSZ = 33;
inline constexpr int32_t DT_SYMTAB_SHNDX = 34;
inline constexpr int32_t DT_RELRSZ = 35;
inline constexpr int32_t DT_RELR = 36;
inline constexpr int32_t DT_RELRENT = 37;
// DT_HIOS stops at 0x6ffff000, below DT_VALRNGLO, DT_ADDRRNGLO and the versioning tags. A
// DT_LOOS..DT_HIOS range check therefore does not catch those tags.
inline constexpr int32_t DT_LOOS = 0x6000000d;
inline constexpr int32_t DT_HIOS = 0x6ffff000;
inline constexpr int32_t DT_LOPROC = 0x70000000;
// DT_HIPROC is INT32_MAX. Every tag here is non-negative, so each keeps its value when converted
// to either a signed or an unsigned 64-bit d_tag.
inline constexpr int32_t DT_HIPROC = 0x7fffffff;

// Tags whose d_un is a value.
inline constexpr int32_t DT_VALRNGLO = 0x6ffffd00;
// A tag t holds a value in d_val when DT_VALRNGLO <= t <= DT_VALRNGHI. DT_SYMINENT is the last
// such tag and equals DT_VALRNGHI.
inline constexpr int32_t DT_GNU_PRELINKED = 0x6ffffdf5;
inline constexpr int32_t DT_GNU_CONFLICTSZ = 0x6ffffdf6;
inline constexpr int32_t DT_GNU_LIBLISTSZ = 0x6ffffdf7;
inline constexpr int32_t DT_CHECKSUM = 0x6ffffdf8;
inline constexpr int32_t DT_PLTPADSZ = 0x6ffffdf9;
inline constexpr int32_t DT_MOVEENT = 0x6ffffdfa;
inline constexpr int32_t DT_MOVESZ = 0x6ffffdfb;
inline constexpr int32_t DT_FEATURE = 0x6ffffdfc;
inline constexpr int32_t DT_POSFLAG_1 = 0x6ffffdfd;
inline constexpr int32_t DT_SYMINSZ = 0x6ffffdfe;
inline constexpr int32_t DT_SYMINENT = 0x6ffffdff;
inline constexpr int32_t DT_VALRNGHI = 0x6ffffdff;

// Tags whose d_un is an address.
inline constexpr int32_t DT_ADDRRNGLO = 0x6ffffe00;
// Likewise, tags from DT_ADDRRNGLO to DT_ADDRRNGHI hold an address in d_ptr. The range ends at
// DT_SYMINFO, which equals DT_ADDRRNGHI.
inline constexpr int32_t DT_GNU_HASH = 0x6ffffef5;
inline constexpr int32_t DT_TLSDESC_PLT = 0x6ffffef6;
inline constexpr int32_t DT_TLSDESC_GOT = 0x6ffffef7;
inline constexpr int32_t DT_GNU_CONFLICT = 0x6ffffef8;
inline constexpr int32_t DT_GNU_LIBLIST = 0x6ffffef9;
inline constexpr int32_t DT_CONFIG = 0x6ffffefa;
inline constexpr int32_t DT_DEPAUDIT = 0x6ffffefb;
inline constexpr int32_t DT_AUDIT = 0x6ffffefc;
inline constexpr int32_t DT_PLTPAD = 0x6ffffefd;
inline constexpr int32_t DT_MOVETAB = 0x6ffffefe;
inline constexpr int32_t DT_SYMINFO = 0x6ffffeff;
inline constexpr int32_t DT_ADDRRNGHI = 0x6ffffeff;

inline constexpr int32_t DT_VERSYM = 0x6ffffff0;
// These count the relative relocations placed at the start of the DT_RELA or DT_REL table.
inline constexpr int32_t DT_RELACOUNT = 0x6ffffff9;
inline constexpr int32_t DT_RELCOUNT = 0x6ffffffa;
inline constexpr int32_t DT_FLAGS_1 = 0x6ffffffb;
// DT_VERDEF and DT_VERNEED give the addresses of the version sections. DT_VERDEFNUM and
// DT_VERNEEDNUM give their entry counts.
inline constexpr int32_t DT_VERDEF = 0x6ffffffc;
inline constexpr int32_t DT_VERDEFNUM = 0x6ffffffd;
inline constexpr int32_t DT_VERNEED = 0x6ffffffe;
inline constexpr int32_t DT_VERNEEDNUM = 0x6fffffff;

// These three lie inside DT_LOPROC..DT_HIPROC by number, and DT_FILTER equals DT_HIPROC. A range
// check for processor tags has to exclude them.
inline constexpr int32_t DT_AUXILIARY = 0x7ffffffd;
inline constexpr int32_t DT_USED = 0x7ffffffe;
inline constexpr int32_t DT_FILTER = 0x7fffffff;

// Processor-specific tags. They share numbers across machines, so read them
// only after checking e_machine.
inline constexpr int32_t DT_ARM_SYMTABSZ = 0x70000001;
inline constexpr int32_t DT_ARM_PREEMPTMAP = 0x70000002;

// The number 0x70000001 names DT_ARM_SYMTABSZ, DT_AARCH64_BTI_PLT, DT_PPC_OPT, DT_PPC64_OPD,
// DT_SPARC_REGISTER and DT_MIPS_RLD_VERSION alike. Which one applies follows only from e_machine.
inline constexpr int32_t DT_AARCH64_BTI_PLT = 0x70000001;
inline constexpr int32_t DT_AARCH64_PAC_PLT = 0x70000003;
inline constexpr int32_t DT_AARCH64_VARIANT_PCS = 0x70000005;

inline constexpr int32_t DT_PPC_GOT = 0x70000000;
inline constexpr int32_t DT_PPC_OPT = 0x70000001;

inline constexpr int32_t DT_PPC64_GLINK = 0x70000000;
inline constexpr int32_t DT_PPC64_OPD = 0x70000001;
inline constexpr int32_t DT_PPC64_OPDSZ = 0x70000002;
inline constexpr int32_t DT_PPC64_OPT = 0x70000003;

inline constexpr int32_t DT_SPARC_REGISTER = 0x70000001;

// The MIPS numbers 0x7000000c to 0x7000000f, 0x70000015, 0x7000001f and 0x70000033 have no name
// here.
inline constexpr int32_t DT_MIPS_RLD_VERSION = 0x70000001;
inline constexpr int32_t DT_MIPS_TIME_STAMP = 0x70000002;
inline constexpr int32_t DT_MIPS_ICHECKSUM = 0x70000003;
inline constexpr int32_t DT_MIPS_IVERSION = 0x70000004;
inline constexpr int32_t DT_MIPS_FLAGS = 0x70000005;
inline constexpr int32_t DT_MIPS_BASE_ADDRESS = 0x70000006;
inline constexpr int32_t DT_MIPS_MSYM = 0x70000007;
inline constexpr int32_t DT_MIPS_CONFLICT = 0x70000008;
inline constexpr int32_t DT_MIPS_LIBLIST = 0x70000009;
inline constexpr int32_t DT_MIPS_LOCAL_GOTNO = 0x7000000a;
inline constexpr int32_t DT_MIPS_CONFLICTNO = 0x7000000b;
inline constexpr int32_t DT_MIPS_LIBLISTNO = 0x70000010;
inline constexpr int32_t DT_MIPS_SYMTABNO = 0x70000011;
inline constexpr int32_t DT_MIPS_UNREFEXTNO = 0x70000012;
inline constexpr int32_t DT_MIPS_GOTSYM = 0x70000013;
inline constexpr int32_t DT_MIPS_HIPAGENO = 0x70000014;
inline constexpr int32_t DT_MIPS_RLD_MAP = 0x70000016;
inline constexpr int32_t DT_MIPS_DELTA_CLASS = 0x70000017;
inline constexpr int32_t DT_MIPS_DELTA_CLASS_NO = 0x70000018;
inline constexpr int32_t DT_MIPS_DELTA_INSTANCE = 0x70000019;
inline constexpr int32_t DT_MIPS_DELTA_INSTANCE_NO = 0x7000001a;
inline constexpr int32_t DT_MIPS_DELTA_RELOC = 0x7000001b;
inline constexpr int32_t DT_MIPS_DELTA_RELOC_NO = 0x7000001c;
inline constexpr int32_t DT_MIPS_DELTA_SYM = 0x7000001d;
inline constexpr int32_t DT_MIPS_DELTA_SYM_NO = 0x7000001e;
inline constexpr int32_t DT_MIPS_DELTA_CLASSSYM = 0x70000020;
inline constexpr int32_t DT_MIPS_DELTA_CLASSSYM_NO = 0x70000021;
inline constexpr int32_t DT_MIPS_CXX_FLAGS = 0x70000022;
inline constexpr int32_t DT_MIPS_PIXIE_INIT = 0x70000023;
inline constexpr int32_t DT_MIPS_SYMBOL_LIB = 0x70000024;
inline constexpr int32_t DT_MIPS_LOCALPAGE_GOTIDX = 0x70000025;
inline constexpr int32_t DT_MIPS_LOCAL_GOTIDX = 0x70000026;
inline constexpr int32_t DT_MIPS_HIDDEN_GOTIDX = 0x70000027;
inline constexpr int32_t DT_MIPS_PROTECTED_GOTIDX = 0x70000028;
inline constexpr int32_t DT_MIPS_OPTIONS = 0x70000029;
inline constexpr int32_t DT_MIPS_INTERFACE = 0x7000002a;
inline constexpr int32_t DT_MIPS_DYNSTR_ALIGN = 0x7000002b;
inline constexpr int32_t DT_MIPS_INTERFACE_SIZE = 0x7000002c;
inline constexpr int32_t DT_MIPS_RLD_TEXT_RESOLVE_ADDR = 0x7000002d;
inline constexpr int32_t DT_MIPS_PERF_SUFFIX = 0x7000002e;
inline constexpr int32_t DT_MIPS_COMPACT_SIZE = 0x7000002f;
inline constexpr int32_t DT_MIPS_GP_VALUE = 0x70000030;
inline constexpr int32_t DT_MIPS_AUX_DYNAMIC = 0x70000031;
inline constexpr int32_t DT_MIPS_PLTGOT = 0x70000032;
inline constexpr int32_t DT_MIPS_RWPLT = 0x70000034;
inline constexpr int32_t DT_MIPS_RLD_MAP_REL = 0x70000035;
inline constexpr int32_t DT_MIPS_XHASH = 0x70000036;

// Values of DT_FLAGS.

inline constexpr uint32_t DF_ORIGIN = 0x1;
// DT_FLAGS and DT_FLAGS_1 are separate words. DF_BIND_NOW is 0x8 in DT_FLAGS, while DF_1_NOW is
// 0x1 in DT_FLAGS_1, so each bit has to be tested in its own word.
inline constexpr uint32_t DF_SYMBOLIC = 0x2;
inline constexpr uint32_t DF_TEXTREL = 0x4;
inline constexpr uint32_t DF_BIND_NOW = 0x8;
inline constexpr uint32_t DF_STATIC_TLS = 0x10;

// Values of DT_FLAGS_1.

inline constexpr uint32_t DF_1_NOW = 0x1;
inline constexpr uint32_t DF_1_GLOBAL = 0x2;
inline constexpr uint32_t DF_1_GROUP = 0x4;
inline constexpr uint32_t DF_1_NODELETE = 0x8;
inline constexpr uint32_t DF_1_LOADFLTR = 0x10;
inline constexpr uint32_t DF_1_INITFIRST = 0x20;
inline constexpr uint32_t DF_1_NOOPEN = 0x40;
inline constexpr uint32_t DF_1_ORIGIN = 0x80;
inline constexpr uint32_t DF_1_DIRECT = 0x100;
inline constexpr uint32_t DF_1_TRANS = 0x200;
inline constexpr uint32_t DF_1_INTERPOSE = 0x400;
inline constexpr uint32_t DF_1_NODEFLIB = 0x800;
inline constexpr uint32_t DF_1_NODUMP = 0x1000;
inline constexpr uint32_t DF_1_CONFALT = 0x2000;
inline constexpr uint32_t DF_1_ENDFILTEE = 0x4000;
inline constexpr uint32_t DF_1_DISPRELDNE = 0x8000;
inline constexpr uint32_t DF_1_DISPRELPND = 0x10000;
inline constexpr uint32_t DF_1_NODIRECT = 0x20000;
inline constexpr uint32_t DF_1_IGNMULDEF = 0x40000;
inline constexpr uint32_t DF_1_NOKSYMS = 0x80000;
inline constexpr uint32_t DF_1_NOHDR = 0x100000;
inline constexpr uint32_t DF_1_EDITED = 0x200000;
inline constexpr uint32_t DF_1_NORELOC = 0x400000;
inline constexpr uint32_t DF_1_SYMINTPOSE = 0x800000;
inline constexpr uint32_t DF_1_GLOBAUDIT = 0x1000000;
inline constexpr uint32_t DF_1_SINGLETON = 0x2000000;
inline constexpr uint32_t DF_1_STUB = 0x4000000;
// The DF_1 values from DF_1_NOW to DF_1_PIE are single bits 0 to 27, with none skipped.
inline constexpr uint32_t DF_1_PIE = 0x8000000;

// Symbol versioning.

inline constexpr uint16_t VER_DEF_NONE = 0;
// vd_version of each verdef entry and vn_version of each verneed entry hold the _CURRENT value 1.
inline constexpr uint16_t VER_DEF_CURRENT = 1;
inline constexpr uint16_t VER_NEED_NONE = 0;
inline constexpr uint16_t VER_NEED_CURRENT = 1;

// vd_flags and vna_flags.
inline constexpr uint16_t VER_FLG_BASE = 0x1;
// VER_FLG_BASE marks the version definition that names the file itself. VER_FLG_WEAK marks a weak
// version reference.
inline constexpr uint16_t VER_FLG_WEAK = 0x2;
inline constexpr uint16_t VER_FLG_INFO = 0x4;

// Special version indexes in SHT_GNU_versym entries.
inline constexpr uint16_t VER_NDX_LOCAL = 0;
// Indexes 0 and 1 are reserved for local and unversioned global symbols, so defined versions start
// at 2.
inline constexpr uint16_t VER_NDX_GLOBAL = 1;
inline constexpr uint16_t VER_NDX_LORESERVE = 0xff00;
inline constexpr uint16_t VER_NDX_ELIMINATE = 0xff01;

// A versym entry is a version index plus the hidden bit.
inline constexpr uint16_t VERSYM_HIDDEN = 0x8000;
// Worked example: the versym entry 0x8003 has VERSYM_HIDDEN set, and its version index is 0x8003 &
// VERSYM_VERSION = 3.
inline constexpr uint16_t VERSYM_VERSION = 0x7fff;

// Note types of notes whose owner name is "GNU".

inline constexpr uint32_t NT_GNU_ABI_TAG = 1;
inline constexpr uint32_t NT_GNU_HWCAP = 2;
// The descriptor of an NT_GNU_BUILD_ID note holds the build-id bytes.
inline constexpr uint32_t NT_GNU_BUILD_ID = 3;
// The linker's own version note (.note.gnu.quarn-version).
inline constexpr uint32_t NT_GNU_QUARN_VERSION = 4;
// The descriptor is a list of properties, each made of a pr_type from the GNU_PROPERTY values
// below, a data size and the data.
inline constexpr uint32_t NT_GNU_PROPERTY_TYPE_0 = 5;

// Operating systems named by an NT_GNU_ABI_TAG note.
inline constexpr uint32_t ELF_NOTE_OS_LINUX = 0;
// The first word of an NT_GNU_ABI_TAG descriptor names the OS. The following three words give the
// earliest kernel version.
inline constexpr uint32_t ELF_NOTE_OS_GNU = 1;
inline constexpr uint32_t ELF_NOTE_OS_SOLARIS2 = 2;
inline constexpr uint32_t ELF_NOTE_OS_FREEBSD = 3;

// Property types inside an NT_GNU_PROPERTY_TYPE_0 note.

inline constexpr uint32_t GNU_PROPERTY_STACK_SIZE = 1;
// pr_type values from LOPROC to HIPROC are processor-specific. Values from LOUSER up to the top of
// uint32_t are user-defined.
inline constexpr uint32_t GNU_PROPERTY_NO_COPY_ON_PROTECTED = 2;
inline constexpr uint32_t GNU_PROPERTY_LOPROC = 0xc0000000;
inline constexpr uint32_t GNU_PROPERTY_HIPROC = 0xdfffffff;
inline constexpr uint32_t GNU_PROPERTY_LOUSER = 0xe0000000;
inline constexpr uint32_t GNU_PROPERTY_HIUSER = 0xffffffff;

inline constexpr uint32_t GNU_PROPERTY_X86_ISA_1_USED = 0xc0000000;
inline constexpr uint32_t GNU_PROPERTY_X86_ISA_1_NEEDED = 0xc0000001;
// Its data is a bit mask holding GNU_PROPERTY_X86_FEATURE_1_IBT and _SHSTK. As the _AND name says,
// the output keeps a bit only when every input has it.
inline constexpr uint32_t GNU_PROPERTY_X86_FEATURE_1_AND = 0xc0000002;
inline constexpr uint32_t GNU_PROPERTY_X86_FEATURE_1_IBT = 0x1;
inline constexpr uint32_t GNU_PROPERTY_X86_FEATURE_1_SHSTK = 0x2;

// pr_type 0xc0000000 is GNU_PROPERTY_AARCH64_FEATURE_1_AND here but GNU_PROPERTY_X86_ISA_1_USED on
// x86, so a property note has to be read by e_machine. BTI and PAC reuse bits 0x1 and 0x2, the
// same bits as x86 IBT and SHSTK.
inline constexpr uint32_t GNU_PROPERTY_AARCH64_FEATURE_1_AND = 0xc0000000;
inline constexpr uint32_t GNU_PROPERTY_AARCH64_FEATURE_1_BTI = 0x1;
inline constexpr uint32_t GNU_PROPERTY_AARCH64_FEATURE_1_PAC = 0x2;

// Object attribute sections (SHT_GNU_ATTRIBUTES, SHT_ARM_ATTRIBUTES...):
// the format-version byte at their start and the tags shared by every
// vendor subsection. Machine-specific tags are in the machine headers.

inline constexpr unsigned char ATTRIBUTES_FORMAT_VERSION = 'A';
// Tag_File, Tag_Section and Tag_Symbol open sub-subsections whose attributes apply to the whole
// file, to the listed sections or to the listed symbols.
inline constexpr int Tag_File = 1;
inline constexpr int Tag_Section = 2;
inline constexpr int Tag_Symbol = 3;
// Tag_compatibility is even but breaks the parity rule: it takes a ULEB128 flag followed by a
// NUL-terminated name.
inline constexpr int Tag_compatibility = 32;

} // namespace elf
} // namespace quarn

#endif // QUARN_ELF_CONSTANTS_H
