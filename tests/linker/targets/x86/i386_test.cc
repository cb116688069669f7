// The i386 code fill, the PLT entry templates of the four forms and the
// field sizes relocatable output uses, checked byte for byte where the
// end-to-end tests cannot reach (NaCl, the long fill forms).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linker/targets/x86/i386-plt.h"
#include "linker/targets/x86/i386-reloc.h"
#include "linker/targets/x86/i386.h"
#include "linker/targets/x86/x86-shared.h"

namespace quarn
{
namespace
{

// Renders n bytes as two-digit lowercase hex pairs joined by single spaces, with no trailing
// space; zero bytes give an empty string, which the 0-length fill case relies on.
std::string
hex(const unsigned char* p, size_t n)
{
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i)
    {
      if (i != 0)
        s += ' ';
      s += digits[p[i] >> 4];
      s += digits[p[i] & 15];
    }
  return s;
}

// The cast to unsigned char keeps bytes above 0x7f from becoming negative values, which would
// index outside digits.
std::string
hex(const std::string& s)
{ return hex(reinterpret_cast<const unsigned char*>(s.data()), s.size()); }

// Builds the expected text for n single-byte fillers ("90") with the same spacing as hex, so it
// can be appended after a pair and a space.
std::string
nops(size_t n)
{
  std::string s;
  for (size_t i = 0; i < n; ++i)
    s += i == 0 ? "90" : " 90";
  return s;
}

TEST(I386_code_fill, TableUpToFifteenBytesThenAJump)
{
  Target_i386 target;
  struct Case
  {
    size_t length;
    std::string bytes;
  } cases[] = {
    { 0, "" },
    { 1, "90" },
    { 2, "66 90" },
    { 3, "8d 76 00" },
    { 4, "8d 74 26 00" },
    { 5, "90 8d 74 26 00" },
    { 6, "8d b6 00 00 00 00" },
    { 7, "8d b4 26 00 00 00 00" },
    { 8, "90 8d b4 26 00 00 00 00" },
    { 9, "89 f6 8d bc 27 00 00 00 00" },
    { 10, "8d 76 00 8d bc 27 00 00 00 00" },
    { 11, "8d 74 26 00 8d bc 27 00 00 00 00" },
    { 12, "8d b6 00 00 00 00 8d bf 00 00 00 00" },
    { 13, "8d b6 00 00 00 00 8d bc 27 00 00 00 00" },
    { 14, "8d b4 26 00 00 00 00 8d bc 27 00 00 00 00" },
    { 15, "eb 0d " + nops(13) },
    { 16, "e9 0b 00 00 00 " + nops(11) },
  };
  // From 15 bytes on, the fill is a jump over the rest. For 15, the 2-byte form carries 0x0d = 15
  // - 2. For 16, the 5-byte form carries 0x0b = 16 - 5. The remaining bytes are single-byte
  // filler.
  for (const Case& c : cases)
    EXPECT_EQ(c.bytes, hex(target.code_fill(c.length))) << c.length;
  // Only the first five bytes are checked for a long fill: 0xfb = 251 = 256 - 5, so the
  // displacement again lands on the end of the fill.
  EXPECT_EQ("e9 fb 00 00 00", hex(target.code_fill(256)).substr(0, 14));

  // The Intel MCU fills alike; NaCl only with single-byte no-ops.
  Target_iamcu iamcu;
  EXPECT_EQ(hex(target.code_fill(13)), hex(iamcu.code_fill(13)));
  Target_i386_nacl nacl;
  EXPECT_EQ(nops(7), hex(nacl.code_fill(7)));
  EXPECT_EQ(nops(20), hex(nacl.code_fill(20)));
}

TEST(I386_traits, Flavours)
{
  EXPECT_EQ(3, i386_traits.machine);
  EXPECT_EQ(6, iamcu_traits.machine);
  EXPECT_EQ(0x08048000u, i386_traits.default_text_address);
  EXPECT_EQ(0x20000u, i386_nacl_traits.default_text_address);
  EXPECT_EQ(0x10000u, i386_nacl_traits.default_max_page_size);
  EXPECT_TRUE(i386_nacl_traits.separate_code_segment);
  EXPECT_FALSE(i386_traits.separate_code_segment);
}

struct Plt_case
{
  I386_plt_kind kind;
  const char* first;
  const char* entry;
  unsigned int push;
};

// GOT-PLT at 0x08049100, the second entry (PLT offset 2 entries, slot 16,
// relocation offset 8).
TEST(I386_plt_bytes, FourForms)
{
  const std::string n21 = nops(21), n22 = nops(22), n47 = nops(47), n50 = nops(50);
  const std::string nacl_exec_first = "ff 35 04 91 04 08 8b 0d 08 91 04 08 83 e1 e0 ff e1 " + n47;
  const std::string nacl_dyn_first = "ff b3 04 00 00 00 8b 4b 08 83 e1 e0 ff e1 " + n50;
  const std::string nacl_exec_entry = "8b 0d 10 91 04 08 83 e1 e0 ff e1 " + n21
                                      + " 68 08 00 00 00 e9 56 ff ff ff " + n22;
  const std::string nacl_dyn_entry = "8b 8b 10 00 00 00 83 e1 e0 ff e1 " + n21
                                     + " 68 08 00 00 00 e9 56 ff ff ff " + n22;
  const struct
  {
    I386_plt_kind kind;
    std::string first;
    std::string entry;
    unsigned int push;
  } cases[] = {
    { I386_PLT_EXEC, "ff 35 04 91 04 08 ff 25 08 91 04 08 00 00 00 00",
      "ff 25 10 91 04 08 68 08 00 00 00 e9 d0 ff ff ff", 6 },
    { I386_PLT_DYN, "ff b3 04 00 00 00 ff a3 08 00 00 00 00 00 00 00",
      "ff a3 10 00 00 00 68 08 00 00 00 e9 d0 ff ff ff", 6 },
    { I386_PLT_NACL_EXEC, nacl_exec_first, nacl_exec_entry, 32 },
    { I386_PLT_NACL_DYN, nacl_dyn_first, nacl_dyn_entry, 32 },
  };
  for (const auto& c : cases)
    {
      // Both buffers start as 0xcc, so any byte the writer leaves untouched shows up in the
      // comparison.
      const unsigned int size = I386_plt_bytes::entry_size(c.kind);
      std::vector<unsigned char> first(size, 0xcc), entry(size, 0xcc);
      // The first entry refers to GOT-PLT + 4 and + 8 (04 91 04 08, 08 91 04 08) in the exec
      // forms, and to offsets 4 and 8 in the DYN forms.
      I386_plt_bytes::first_entry(c.kind, first.data(), 0x08049100);
      EXPECT_EQ(c.first, hex(first.data(), size)) << c.kind;
      // The entry's GOT word is GOT-PLT + 16, and the push carries relocation offset 8. The jump
      // back to the first entry starts from the entry at 2 * size. With 16-byte entries it ends at
      // 32 + 16 = 48, giving -48 (d0 ff ff ff). With 64-byte NaCl entries it ends at 128 + 42 =
      // 170, giving -170 (56 ff ff ff).
      const unsigned int push = I386_plt_bytes::entry(c.kind, entry.data(), 0x08049100, 16,
                                                      2 * size, 8);
      EXPECT_EQ(c.entry, hex(entry.data(), size)) << c.kind;
      // The returned value is the push's offset inside the entry: 6 in the 16-byte forms, and 32
      // in NaCl, after 11 bytes of code and 21 of filler.
      EXPECT_EQ(c.push, push) << c.kind;
    }
}

TEST(I386_plt_unwind, CieAndFdes)
{
  const X86_plt_unwind standard = x86_plt_unwind(X86_FAMILY_I386, X86_UNWIND_STANDARD);
  EXPECT_EQ("01 7a 52 00 01 7c 08 01 1b 0c 04 04 88 01 00 00",
            hex(standard.cie, standard.cie_size));
  // The FDE checks start 8 bytes in, so an FDE's first eight bytes go unchecked here.
  EXPECT_EQ("00 0e 08 46 0e 0c 4a 0f 0b 74 04 78 00 3f 1a 3b 2a 32 24 22",
            hex(standard.fde + 8, 20));
  const X86_plt_unwind nacl = x86_plt_unwind(X86_FAMILY_I386, X86_UNWIND_NACL);
  EXPECT_EQ("00 0e 08 46 0e 0c 7a 0f 0d 74 04 78 00 08 3f 1a 08 25 2a 32 24 22",
            hex(nacl.fde + 8, 22));
}

TEST(I386_reloc, FieldSizesAndFlags)
{
  struct Case
  {
    unsigned int type;
    unsigned int size;
    I386_field_class field_class;
    int flags;
  } cases[] = {
    { elf::R_386_32, 4, I386_FIELD_SIZED, 1 },
    { elf::R_386_PLT32, 4, I386_FIELD_SIZED, 10 },
    { elf::R_386_GOTOFF, 4, I386_FIELD_SIZED, 2 },
    { elf::R_386_16, 2, I386_FIELD_SIZED, 1 },
    { elf::R_386_PC8, 1, I386_FIELD_SIZED, 2 },
    { elf::R_386_TLS_GD, 0, I386_FIELD_SIZED, 4 },
    { elf::R_386_GOT32X, 4, I386_FIELD_SIZED, 1 },
    { elf::R_386_GLOB_DAT, 0, I386_FIELD_UNEXPECTED, 0 },
    { elf::R_386_TLS_GD_32, 0, I386_FIELD_UNSUPPORTED, 0 },
    { elf::R_386_SIZE32, 0, I386_FIELD_UNSUPPORTED, 0 },
    { 99, 0, I386_FIELD_UNSUPPORTED, 0 },
  };
  for (const Case& c : cases)
    {
      I386_field_class field_class;
      // A size of 0 comes back with I386_FIELD_SIZED (R_386_TLS_GD) as well as with the other
      // classes, so only field_class tells them apart.
      EXPECT_EQ(c.size, i386_relocatable_field_size(c.type, &field_class)) << c.type;
      EXPECT_EQ(c.field_class, field_class) << c.type;
      EXPECT_EQ(c.flags, i386_reloc_reference_flags(c.type)) << c.type;
    }
}

} // namespace
} // namespace quarn
