// The test-only ELF object writer, read back by llvm-readelf in every class
// and byte order.

#include "elf_object_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "elf/elf.h"
#include "tests/lib/skip.h"

namespace {

using quarn::testing::Elf_object_writer;
namespace elf = quarn::elf;

// Runs COMMAND through the shell and returns all it writes to standard output, read in 4096-byte
// chunks until fread returns 0. If popen fails, the result is empty, so every later find
// expectation fails and prints the empty output.
std::string
run(const std::string& command)
{
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr)
    return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  pclose(p);
  return out;
}

// One class, byte order and machine to write, plus the texts llvm-readelf must print in its header
// for that class and byte order.
struct Flavour
{
  int size;
  bool big_endian;
  uint16_t machine;
  const char* class_text;
  const char* data_text;
};

class Elf_object_writer_test : public ::testing::TestWithParam<Flavour>
{ };

TEST_P(Elf_object_writer_test, ReadsBackWithLlvmReadelf)
{
  QUARN_SKIP_UNLESS(system("llvm-readelf --version >/dev/null 2>&1") == 0, "llvm-readelf");
  const Flavour& f = GetParam();
  // The last argument, 0x12, is the e_flags value that the "Flags:" expectation below looks for.
  Elf_object_writer w(f.size, f.big_endian, f.machine, 0x12);
  unsigned int text = w.add_section(".text", elf::SHT_PROGBITS,
                                    elf::SHF_ALLOC | elf::SHF_EXECINSTR, 8,
                                    std::vector<unsigned char>(16, 0xaa));
  unsigned int tbss = w.add_section(".tbss", elf::SHT_NOBITS,
                                    elf::SHF_ALLOC | elf::SHF_WRITE
                                      | elf::SHF_TLS, 4, {}, 0, 32);
  unsigned int data = w.add_section(".data", elf::SHT_PROGBITS,
                                    elf::SHF_ALLOC | elf::SHF_WRITE, 4,
                                    std::vector<unsigned char>(8, 0));
  // Globals added before locals still land after them.
  unsigned int start = w.add_symbol("start", 4, 12, elf::STB_GLOBAL,
                                    elf::STT_FUNC, text);
  unsigned int ext = w.add_symbol("ext", 0, 0, elf::STB_GLOBAL,
                                  elf::STT_NOTYPE, elf::SHN_UNDEF);
  unsigned int tvar = w.add_symbol("tvar", 8, 4, elf::STB_LOCAL, elf::STT_TLS,
                                   tbss);
  unsigned int sec = w.add_section_symbol(data);
  w.add_symbol("hid", 0, 0, elf::STB_WEAK, elf::STT_OBJECT, data,
               elf::STV_HIDDEN);
  // Index 0 is the null symbol, then the local ones in the order they were added (tvar, then the
  // section symbol), then the others (start, ext, hid). That makes six entries, the count checked
  // below.
  EXPECT_EQ(w.symbol_index(tvar), 1u);
  EXPECT_EQ(w.symbol_index(sec), 2u);
  EXPECT_EQ(w.symbol_index(start), 3u);
  EXPECT_EQ(w.symbol_index(ext), 4u);
  // An index of -1 stands for symbol 0, as "-" does in the description format. The relocation
  // types are raw numbers that are only written and read back. Three relocations in .text and one
  // in .data give .rela.text and .rel.data.
  w.add_rela(text, 0, ext, 7, -4);
  w.add_rela(text, 8, sec, 9, 4);
  w.add_rela(text, 12, -1, 10, 0);
  w.add_rel(data, 4, tvar, 11);

  // The file and its directory are removed as soon as the output has been read, before any of the
  // expectations run.
  char dir[] = "/tmp/elf-object-writer.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/t.o";
  ASSERT_TRUE(w.write(path));
  // Standard error is merged into the output, so llvm-readelf's warnings and errors reach the two
  // checks below.
  std::string out =
    run("llvm-readelf -h -S -s -r --wide " + path + " 2>&1");
  unlink(path.c_str());
  rmdir(dir);

  EXPECT_NE(out.find(f.class_text), std::string::npos) << out;
  EXPECT_NE(out.find(f.data_text), std::string::npos) << out;
  EXPECT_NE(out.find("REL (Relocatable file)"), std::string::npos) << out;
  EXPECT_NE(out.find("Flags:                             0x12"),
            std::string::npos) << out;
  EXPECT_EQ(out.find("warning"), std::string::npos) << out;
  EXPECT_EQ(out.find("error"), std::string::npos) << out;
  // Sections in order, then the ones the writer adds.
  for (const char* s : {"] .text", "] .tbss", "] .data", "] .rela.text",
                        "] .rel.data", "] .symtab", "] .strtab",
                        "] .shstrtab"})
    EXPECT_NE(out.find(s), std::string::npos) << s << "\n" << out;
  EXPECT_NE(out.find("NOBITS"), std::string::npos) << out;
  // "WAT" is the flags column of .tbss: write, alloc and TLS.
  EXPECT_NE(out.find("WAT"), std::string::npos) << out;
  EXPECT_NE(out.find("Symbol table '.symtab' contains 6 entries"),
            std::string::npos) << out;
  // The number before each name is the section index: .text is 1, .tbss 2 and .data 3, after the
  // null section 0.
  EXPECT_NE(out.find("LOCAL  DEFAULT     2 tvar"), std::string::npos) << out;
  EXPECT_NE(out.find("GLOBAL DEFAULT     1 start"), std::string::npos) << out;
  EXPECT_NE(out.find("GLOBAL DEFAULT   UND ext"), std::string::npos) << out;
  EXPECT_NE(out.find("WEAK   HIDDEN      3 hid"), std::string::npos) << out;
  EXPECT_NE(out.find("'.rela.text' at offset"), std::string::npos) << out;
  // This matches the header of .rela.text, which holds three relocations.
  EXPECT_NE(out.find("contains 3 entries"), std::string::npos) << out;
  EXPECT_NE(out.find("'.rel.data' at offset"), std::string::npos) << out;
  // Addends survive in both signs (llvm-readelf prints "ext - 4").
  EXPECT_NE(out.find("ext - 4"), std::string::npos) << out;
  EXPECT_NE(out.find(".data + 4"), std::string::npos) << out;
}

// Each class is written in both byte orders, on different machines.
INSTANTIATE_TEST_SUITE_P(
  Flavours, Elf_object_writer_test,
  ::testing::Values(
    Flavour{64, false, elf::EM_TILEGX, "ELF64", "little endian"},
    Flavour{64, true, elf::EM_TILEGX, "ELF64", "big endian"},
    Flavour{32, true, elf::EM_S390, "ELF32", "big endian"},
    Flavour{32, false, elf::EM_386, "ELF32", "little endian"}));

} // namespace
