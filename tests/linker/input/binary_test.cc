// Raw binary input: the relocatable image built around a file's bytes, in
// the four address sizes and byte orders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "elf/elf.h"
#include "linker/input/binary.h"

namespace
{

using namespace quarn;

// Each byte that is not an ASCII letter or digit becomes '_'. The two UTF-8 bytes of é therefore
// become two underscores, and an empty name leaves only the "_binary_" prefix.
TEST(BinarySymbolStem, EveryNonAlphanumericByteBecomesUnderscore)
{
  EXPECT_EQ(binary_symbol_stem("data.bin"), "_binary_data_bin");
  EXPECT_EQ(binary_symbol_stem("dir/pic.bin"), "_binary_dir_pic_bin");
  EXPECT_EQ(binary_symbol_stem("a-b c\xc3\xa9Z9"), "_binary_a_b_c__Z9");
  EXPECT_EQ(binary_symbol_stem(""), "_binary_");
}

// The whole image of a 5-byte data.bin, field by field, as the layout of
// raw binary input fixes it.
template<int size, bool big_endian>
void
check_image(int machine)
{
  SCOPED_TRACE(std::to_string(size) + (big_endian ? " big" : " little"));
  const unsigned char data[5] = { 1, 2, 3, 4, 5 };
  uint64_t image_size = 0;
  // The image comes back as a new[] buffer, freed with delete[] at the end, and its length is
  // stored in image_size.
  unsigned char* image
    = build_binary_image<size, big_endian>(machine, "data.bin", data, 5, &image_size);
  // These are the address size in bytes, the ELF header size, the section header size and the
  // symbol entry size, for 32-bit or 64-bit ELF.
  const uint64_t w = size / 8;
  const uint64_t h = size == 32 ? 52 : 64;
  const uint64_t s = size == 32 ? 40 : 64;
  const uint64_t y = size == 32 ? 16 : 24;
  const uint64_t a = size == 32 ? 8 : 8;  // 5 rounded up to 4 or 8 bytes
  // The data follows the ELF header and all five section headers: 52+5*40 = 252 or 64+5*64 = 384.
  const uint64_t data_offset = h + 5 * s;
  const uint64_t symtab_offset = data_offset + a;
  // 67 bytes: a leading NUL, then three NUL-ended names starting at offsets 1, 24 and 45, the
  // st_name values expected below. The 33-byte section name table likewise puts .data, .symtab,
  // .strtab and .shstrtab at 1, 7, 15 and 23.
  const std::string strtab = std::string("\0_binary_data_bin_start\0_binary_data_bin_end\0"
                                         "_binary_data_bin_size\0", 67);
  const std::string shstrtab = std::string("\0.data\0.symtab\0.strtab\0.shstrtab\0", 33);
  EXPECT_EQ(data_offset, size == 32 ? 252u : 384u);
  EXPECT_EQ(symtab_offset, size == 32 ? 260u : 392u);
  // For 32-bit that is 260 + 4*16 + 67 + 33 = 424 bytes, with nothing after .shstrtab.
  EXPECT_EQ(image_size, symtab_offset + 4 * y + strtab.size() + shstrtab.size());

  elf::Ehdr<size, big_endian> ehdr(image);
  EXPECT_TRUE(elf::has_elf_magic(image, 4));
  EXPECT_EQ(image[elf::EI_CLASS], size == 32 ? 1 : 2);
  EXPECT_EQ(image[elf::EI_DATA], big_endian ? 2 : 1);
  EXPECT_EQ(image[elf::EI_VERSION], 1);
  for (int i = elf::EI_OSABI; i < elf::EI_NIDENT; ++i)
    EXPECT_EQ(image[i], 0) << i;
  // 1 is ET_REL. The file is relocatable, with no entry point and no program headers, and its
  // section headers start right after the ELF header.
  EXPECT_EQ(ehdr.get_e_type(), 1);
  EXPECT_EQ(ehdr.get_e_machine(), machine);
  EXPECT_EQ(ehdr.get_e_version(), 1u);
  EXPECT_EQ(ehdr.get_e_entry(), 0u);
  EXPECT_EQ(ehdr.get_e_phoff(), 0u);
  EXPECT_EQ(ehdr.get_e_shoff(), h);
  EXPECT_EQ(ehdr.get_e_flags(), 0u);
  EXPECT_EQ(ehdr.get_e_ehsize(), h);
  EXPECT_EQ(ehdr.get_e_phentsize(), 0);
  EXPECT_EQ(ehdr.get_e_phnum(), 0);
  EXPECT_EQ(ehdr.get_e_shentsize(), s);
  EXPECT_EQ(ehdr.get_e_shnum(), 5);
  EXPECT_EQ(ehdr.get_e_shstrndx(), 4);

  struct Shdr_case
  {
    uint32_t name, type;
    uint64_t flags, offset, sh_size;
    uint32_t link, info;
    uint64_t align, entsize;
  };
  // Types 1, 2 and 3 are PROGBITS, SYMTAB and STRTAB, and flags 3 are write plus alloc. .symtab
  // links to section 3 (.strtab), and its info of 1 says only the null symbol is local.
  const Shdr_case shdrs[] = {
    { 0, 0, 0, 0, 0, 0, 0, 0, 0 },
    { 1, 1, 3, data_offset, 5, 0, 0, 1, 0 },
    { 7, 2, 0, symtab_offset, 4 * y, 3, 1, w, y },
    { 15, 3, 0, symtab_offset + 4 * y, strtab.size(), 0, 0, 1, 0 },
    { 23, 3, 0, symtab_offset + 4 * y + strtab.size(), shstrtab.size(), 0, 0, 1, 0 },
  };
  for (int i = 0; i < 5; ++i)
    {
      elf::Shdr<size, big_endian> shdr(image + h + i * s);
      const Shdr_case& c = shdrs[i];
      EXPECT_EQ(shdr.get_sh_name(), c.name) << i;
      EXPECT_EQ(shdr.get_sh_type(), c.type) << i;
      EXPECT_EQ(shdr.get_sh_flags(), c.flags) << i;
      EXPECT_EQ(shdr.get_sh_addr(), 0u) << i;
      EXPECT_EQ(shdr.get_sh_offset(), c.offset) << i;
      EXPECT_EQ(shdr.get_sh_size(), c.sh_size) << i;
      EXPECT_EQ(shdr.get_sh_link(), c.link) << i;
      EXPECT_EQ(shdr.get_sh_info(), c.info) << i;
      EXPECT_EQ(shdr.get_sh_addralign(), c.align) << i;
      EXPECT_EQ(shdr.get_sh_entsize(), c.entsize) << i;
    }
  EXPECT_EQ(std::memcmp(image + data_offset, data, 5), 0);
  // The bytes between the 5 data bytes and the 8-byte padded size must be zero.
  for (uint64_t i = 5; i < a; ++i)
    EXPECT_EQ(image[data_offset + i], 0);

  struct Sym_case
  {
    uint32_t name;
    uint64_t value, st_size;
    unsigned char info;
    uint16_t shndx;
  };
  // 0x10 is a global symbol with no type. _start is 0 with size 5 and _end is 5, both in .data.
  // _size is 5 in the absolute section 0xfff1 (SHN_ABS).
  const Sym_case syms[] = {
    { 0, 0, 0, 0, 0 },
    { 1, 0, 5, 0x10, 1 },
    { 24, 5, 0, 0x10, 1 },
    { 45, 5, 0, 0x10, 0xfff1 },
  };
  for (int i = 0; i < 4; ++i)
    {
      elf::Sym<size, big_endian> sym(image + symtab_offset + i * y);
      EXPECT_EQ(sym.get_st_name(), syms[i].name) << i;
      EXPECT_EQ(sym.get_st_value(), syms[i].value) << i;
      EXPECT_EQ(sym.get_st_size(), syms[i].st_size) << i;
      EXPECT_EQ(sym.get_st_info(), syms[i].info) << i;
      EXPECT_EQ(sym.get_st_other(), 0) << i;
      EXPECT_EQ(sym.get_st_shndx(), syms[i].shndx) << i;
    }
  EXPECT_EQ(std::string(reinterpret_cast<char*>(image) + symtab_offset + 4 * y, strtab.size()),
            strtab);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(image) + symtab_offset + 4 * y + strtab.size(),
                        shstrtab.size()),
            shstrtab);
  delete[] image;
}

// The machine number is only checked as it is passed through to e_machine.
TEST(BinaryImage, FiveByteFileInAllFourClasses)
{
  check_image<32, false>(40);
  check_image<32, true>(40);
  check_image<64, false>(62);
  check_image<64, true>(43);
}

TEST(BinaryImage, EmptyFile)
{
  uint64_t image_size = 0;
  unsigned char* image = build_binary_image<32, false>(40, "e", nullptr, 0, &image_size);
  // Section headers 1 and 2 sit at 52+40 and 52+80 in a 32-bit image.
  elf::Shdr<32, false> data(image + 52 + 40);
  elf::Shdr<32, false> symtab(image + 52 + 80);
  EXPECT_EQ(data.get_sh_size(), 0u);
  // Nothing between the section headers and the symbol table.
  EXPECT_EQ(symtab.get_sh_offset(), 252u);
  // Symbols 2 (_end) and 3 (_size) are at 252 + 2*16 and 252 + 3*16. With no data, both values are
  // 0.
  elf::Sym<32, false> end(image + 252 + 32);
  elf::Sym<32, false> size(image + 252 + 48);
  EXPECT_EQ(end.get_st_value(), 0u);
  EXPECT_EQ(size.get_st_value(), 0u);
  delete[] image;
}

} // namespace
