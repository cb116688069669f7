// Files written with the record writers, checked by an independent reader
// (llvm-readelf). Besides the basic file in every class and byte order, the
// reader's names for section, segment, dynamic, symbol, machine and ARM
// relocation values confirm the numbers of the constants.

#include "elf/elf.h"
#include "elf/aarch64.h"
#include "elf/arm.h"
#include "elf/i386.h"
#include "elf/x86_64.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "tests/lib/skip.h"

namespace {

using namespace quarn::elf;

// Builds a small ELF file: the file header, optional program headers, the
// sections' contents, the section-name table and the section headers.
// Each segment covers one section (or nothing).
template<int size, bool big_endian>
class Tiny_elf
{
 public:
  // One section's description, plus two positions that finish() fills in: its file offset and the
  // offset of its name in the section-name table.
  struct Section
  {
    std::string name;
    uint32_t type;
    uint64_t flags;
    std::vector<unsigned char> contents;
    uint32_t link, info;
    uint64_t entsize, align;
    // Set by finish(). An allocated section also gets it as its address, and a segment that covers
    // the section copies it into its offset and addresses.
    uint64_t offset = 0;
    // Stays 0 for an unnamed section. Offset 0 of the name table is its leading zero byte, which
    // reads as the empty name.
    uint32_t name_offset = 0;
  };

  // A program header whose offset, addresses, sizes and alignment are copied from one section.
  // When section is 0 they are zero, and the alignment is 1.
  struct Segment
  {
    uint32_t type;
    uint32_t flags;
    int section;  // the section the segment covers, 0 for none
  };

  // Index 0 is the null section, so add_section returns indices from 1 up, and these match the
  // section numbers the reader prints.
  Tiny_elf(uint16_t type, uint16_t machine, uint32_t flags = 0)
    : type_(type), machine_(machine), flags_(flags)
  { sections_.push_back(Section{ "", SHT_NULL, 0, {}, 0, 0, 0, 0 }); }

  // Appends a section and returns its index, which callers pass as another section's link or info
  // or as a segment's section. Its offsets stay 0 until finish() lays the file out.
  int
  add_section(const std::string& name, uint32_t type, uint64_t flags,
              std::vector<unsigned char> contents, uint32_t link = 0,
              uint32_t info = 0, uint64_t entsize = 0, uint64_t align = 1)
  {
    sections_.push_back(Section{ name, type, flags, std::move(contents),
                                 link, info, entsize, align });
    return static_cast<int>(sections_.size() - 1);
  }

  // The index is stored unchecked; finish() later reads sections_[section] for any non-zero value.
  void
  add_segment(uint32_t type, uint32_t flags, int section)
  { segments_.push_back(Segment{ type, flags, section }); }

  // Lays the file out and writes it. It builds the name table, places each section aligned after
  // the file header and program headers, puts the name table after the last section, aligns the
  // section-header table to 8, and then writes every header. Example, one 4-byte .text with
  // alignment 4 in a 64-bit file with no segments: .text sits at 64, the name table at 68 for 17
  // bytes, the headers at 88.
  std::vector<unsigned char>
  finish()
  {
    typedef Elf_sizes<size> Sz;
    // Begins with one zero byte, so offset 0 names the empty string that the null section and any
    // unnamed section use.
    std::string shstrtab(1, '\0');
    for (Section& s : sections_)
      if (!s.name.empty())
        {
          s.name_offset = static_cast<uint32_t>(shstrtab.size());
          shstrtab += s.name;
          shstrtab += '\0';
        }
    // The table's own name goes after every section's name, so its offset is known only at this
    // point.
    s_shstrtab_name_ = static_cast<uint32_t>(shstrtab.size());
    shstrtab += ".shstrtab";
    shstrtab += '\0';

    // Contents start after the file header and the whole program-header table, one entry per
    // add_segment call.
    uint64_t off = Sz::ehdr_size + segments_.size() * Sz::phdr_size;
    for (Section& s : sections_)
      {
        // The null section takes no space and keeps offset 0.
        if (s.type == SHT_NULL)
          continue;
        // An alignment of 0 counts as 1, so the rounding below never divides by zero.
        uint64_t a = s.align ? s.align : 1;
        // Rounds up to a multiple of a; for example, 66 with a = 4 becomes 68.
        off = (off + a - 1) / a * a;
        s.offset = off;
        // A NOBITS section gets an offset but takes no bytes in the file.
        if (s.type != SHT_NOBITS)
          off += s.contents.size();
      }
    uint64_t shstrtab_off = off;
    off += shstrtab.size();
    // In the example, the name table runs from 68 to 85, so the section headers start at 88.
    off = (off + 7) / 8 * 8;
    uint64_t shoff = off;
    // One slot more than sections_ for the name table, which is written last and so has index
    // shnum - 1, the value given as e_shstrndx.
    size_t shnum = sections_.size() + 1;
    // Zero-filled, so the alignment padding and every unwritten field read as 0.
    std::vector<unsigned char> file(shoff + shnum * Sz::shdr_size, 0);

    Ehdr_write<size, big_endian> eh(file.data());
    unsigned char ident[EI_NIDENT];
    write_elf_ident<size, big_endian>(ident);
    eh.put_e_ident(ident);
    eh.put_e_type(type_);
    eh.put_e_machine(machine_);
    eh.put_e_version(EV_CURRENT);
    eh.put_e_entry(0);
    // Without segments, the program-header offset, entry size and count are all 0.
    eh.put_e_phoff(segments_.empty() ? 0 : Sz::ehdr_size);
    eh.put_e_shoff(shoff);
    eh.put_e_flags(flags_);
    eh.put_e_ehsize(Sz::ehdr_size);
    eh.put_e_phentsize(segments_.empty() ? 0 : Sz::phdr_size);
    eh.put_e_phnum(static_cast<uint16_t>(segments_.size()));
    eh.put_e_shentsize(Sz::shdr_size);
    eh.put_e_shnum(static_cast<uint16_t>(shnum));
    eh.put_e_shstrndx(static_cast<uint16_t>(shnum - 1));

    for (size_t i = 0; i < segments_.size(); ++i)
      {
        const Segment& g = segments_[i];
        // Program headers are packed right after the file header, in the order add_segment was
        // called.
        Phdr_write<size, big_endian> ph(file.data() + Sz::ehdr_size
                                        + i * Sz::phdr_size);
        ph.put_p_type(g.type);
        ph.put_p_flags(g.flags);
        // Section 0 stands for no section and gives a segment with zero offset, addresses and
        // sizes.
        const Section* s = g.section ? &sections_[g.section] : nullptr;
        ph.put_p_offset(s ? s->offset : 0);
        ph.put_p_vaddr(s ? s->offset : 0);
        ph.put_p_paddr(s ? s->offset : 0);
        ph.put_p_filesz(s ? s->contents.size() : 0);
        ph.put_p_memsz(s ? s->contents.size() : 0);
        ph.put_p_align(s ? s->align : 1);
      }

    for (size_t i = 0; i < sections_.size(); ++i)
      {
        const Section& s = sections_[i];
        // NOBITS and empty sections copy nothing, but their headers still carry the offset chosen
        // during layout.
        if (s.type != SHT_NOBITS && !s.contents.empty())
          std::copy(s.contents.begin(), s.contents.end(),
                    file.begin() + s.offset);
        Shdr_write<size, big_endian> sh(file.data() + shoff
                                        + i * Sz::shdr_size);
        sh.put_sh_name(s.name_offset);
        sh.put_sh_type(s.type);
        sh.put_sh_flags(s.flags);
        // An allocated section's address equals its file offset; every other section gets address
        // 0.
        sh.put_sh_addr((s.flags & SHF_ALLOC) ? s.offset : 0);
        sh.put_sh_offset(s.offset);
        // The size is that of the contents even for NOBITS, whose contents are not stored in the
        // file.
        sh.put_sh_size(s.contents.size());
        sh.put_sh_link(s.link);
        sh.put_sh_info(s.info);
        sh.put_sh_addralign(s.align);
        sh.put_sh_entsize(s.entsize);
      }
    std::copy(shstrtab.begin(), shstrtab.end(), file.begin() + shstrtab_off);
    // The name table's header fills the last slot, shnum - 1, that the loop above left zero.
    Shdr_write<size, big_endian> sh(file.data() + shoff
                                    + (shnum - 1) * Sz::shdr_size);
    sh.put_sh_name(s_shstrtab_name_);
    sh.put_sh_type(SHT_STRTAB);
    sh.put_sh_flags(0);
    sh.put_sh_addr(0);
    sh.put_sh_offset(shstrtab_off);
    sh.put_sh_size(shstrtab.size());
    sh.put_sh_link(0);
    sh.put_sh_info(0);
    sh.put_sh_addralign(1);
    sh.put_sh_entsize(0);
    return file;
  }

 private:
  uint16_t type_;
  uint16_t machine_;
  uint32_t flags_;
  // Offset of ".shstrtab" within the name table; finish() sets it.
  uint32_t s_shstrtab_name_ = 0;
  std::vector<Section> sections_;
  std::vector<Segment> segments_;
};

// Asks the shell's command -v to look llvm-readelf up on PATH; an exit status of 0 means it was
// found.
bool
have_readelf()
{ return std::system("command -v llvm-readelf >/dev/null 2>&1") == 0; }

// A scratch directory for the files of one test, removed afterwards.
class Readelf_test : public testing::Test
{
 public:
  void
  SetUp() override
  {
    // A missing reader skips the test before any directory is made. dir_ then stays empty, and
    // TearDown removes nothing.
    QUARN_SKIP_UNLESS(have_readelf(), "llvm-readelf");
    // TMPDIR is used only when it is set and non-empty; otherwise the directory goes in /tmp.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp")
      + "/quarn-elf-test.XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so it gets a writable, zero-terminated copy of the
    // pattern.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    // If mkdtemp fails, the test stops here with dir_ still empty.
    ASSERT_NE(nullptr, mkdtemp(buf.data()));
    this->dir_ = buf.data();
  }

  void
  TearDown() override
  {
    // Only files that save() wrote are unlinked, so rmdir succeeds only when nothing else was put
    // in the directory.
    for (const std::string& f : this->files_)
      unlink(f.c_str());
    if (!this->dir_.empty())
      rmdir(this->dir_.c_str());
  }

  // Writes the bytes to a file in the scratch directory; returns its path.
  std::string
  save(const std::string& name, const std::vector<unsigned char>& bytes)
  {
    // The name is joined to the scratch directory as it stands.
    std::string path = this->dir_ + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    // A file that cannot be opened fails the test but still returns its path. The caller then goes
    // on, and the reader's run reports the missing file.
    EXPECT_NE(nullptr, f) << path;
    if (f == nullptr)
      return path;
    EXPECT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    // Recorded only once the file exists, so that TearDown unlinks it.
    this->files_.push_back(path);
    return path;
  }

  // Runs llvm-readelf with the options on the file; returns what it printed
  // on both streams. A failing run fails the test, and so does any warning
  // unless the file is knowingly incomplete.
  std::string
  readelf(const std::string& options, const std::string& path,
          bool allow_warnings = false)
  {
    // Wraps the one path in a vector and uses the overload for several files.
    return this->readelf(options, std::vector<std::string>{ path },
                         allow_warnings);
  }

  // The same over several files in one run.
  std::string
  readelf(const std::string& options, const std::vector<std::string>& paths,
          bool allow_warnings = false)
  {
    std::string cmd = "llvm-readelf " + options;
    // Each path goes inside single quotes, so spaces in TMPDIR reach the reader unsplit.
    for (const std::string& path : paths)
      cmd += " '" + path + "'";
    // Sends the error stream into the same pipe, so warnings land in the returned text and the
    // warning check below sees them.
    cmd += " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    EXPECT_NE(nullptr, p) << cmd;
    if (p == nullptr)
      return "";
    std::string out;
    char buf[4096];
    size_t n;
    // Reads in chunks of up to 4096 bytes until the pipe reaches end of file.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
      out.append(buf, n);
    // pclose returns the shell's wait status. A run killed by a signal, or one that exits with a
    // non-zero code, fails the test.
    int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << cmd << "\n" << out;
    // "warning" anywhere in the combined text counts, whichever stream printed it.
    if (!allow_warnings)
      EXPECT_EQ(std::string::npos, out.find("warning"))
          << cmd << "\n" << out;
    // The text is returned even after a failure, so callers can still run their own checks and
    // print it.
    return out;
  }

 private:
  std::string dir_;
  std::vector<std::string> files_;
};

// Splits on runs of whitespace, so leading, trailing or repeated blanks give no empty words.
std::vector<std::string>
split_words(const std::string& line)
{
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string w;
  while (in >> w)
    words.push_back(w);
  return words;
}

// Returns the lines without their newlines; a last line with no newline is still kept.
std::vector<std::string>
lines_of(const std::string& text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    lines.push_back(line);
  return lines;
}

// The words of the section-header lines ("[ n] ..."), by section index.
std::map<int, std::vector<std::string>>
section_rows(const std::string& out)
{
  std::map<int, std::vector<std::string>> rows;
  for (const std::string& line : lines_of(out))
    {
      // For example, "  [ 1] .text PROGBITS ..." gives index 1 and the words after ']'.
      size_t open = line.find('[');
      size_t close = line.find(']');
      // Keeps lines that begin with two spaces and hold both brackets, and skips the "[Nr]"
      // heading.
      if (open == std::string::npos || close == std::string::npos
          || line.compare(0, 2, "  ") != 0 || line.find("[Nr]") != std::string::npos)
        continue;
      // atoi skips the blank in a bracket such as "[ 1]" and stops at ']'.
      int index = std::atoi(line.substr(open + 1, close - open - 1).c_str());
      // A later line with the same index replaces an earlier one.
      rows[index] = split_words(line.substr(close + 1));
    }
  return rows;
}

// Carries a class size and a byte order as a type, so that typed tests can pass them on as
// template arguments.
template<int size_, bool big_endian_>
struct Combo
{
  static constexpr int size = size_;
  static constexpr bool big_endian = big_endian_;
};

// The four combinations of class and byte order; each TYPED_TEST of the suite runs once for each.
typedef testing::Types<Combo<32, false>, Combo<32, true>, Combo<64, false>,
                       Combo<64, true>> Combos;

// Adds only a type parameter to Readelf_test, because typed tests need a class template.
template<typename T>
class Readelf_combo_test : public Readelf_test
{ };

TYPED_TEST_SUITE(Readelf_combo_test, Combos);

// Header, one code section and the section-name table.
TYPED_TEST(Readelf_combo_test, TinyObjectIsReadBack)
{
  // The values are constexpr, so they can serve as template arguments to Tiny_elf.
  constexpr int size = TypeParam::size;
  constexpr bool big_endian = TypeParam::big_endian;
  // The machine follows the combination: ARM for 32-bit files, S390 for 64-bit big-endian ones and
  // x86-64 for 64-bit little-endian ones.
  const uint16_t machine = size == 32 ? EM_ARM : (big_endian ? EM_S390
                                                   : EM_X86_64);
  // The flags value is only written and read back; the test looks for it in the printed header.
  Tiny_elf<size, big_endian> t(ET_REL, machine, 0x5000000);
  t.add_section(".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR,
                { 0xde, 0xad, 0xbe, 0xef }, 0, 0, 0, 4);
  // Sections are the null one, .text and .shstrtab, which gives three headers and name-table index
  // 2.
  std::string path = this->save("tiny.o", t.finish());
  std::string out = this->readelf("-h -S", path);

  EXPECT_NE(std::string::npos,
            out.find(size == 32 ? "Class:                             ELF32"
                     : "Class:                             ELF64")) << out;
  EXPECT_NE(std::string::npos,
            out.find(big_endian ? "2's complement, big endian"
                     : "2's complement, little endian")) << out;
  EXPECT_NE(std::string::npos, out.find("REL (Relocatable file)")) << out;
  EXPECT_NE(std::string::npos, out.find("Flags:                             0x5000000")) << out;
  EXPECT_NE(std::string::npos, out.find("Number of section headers:         3")) << out;
  EXPECT_NE(std::string::npos, out.find("Section header string table index: 2")) << out;
  // The header is 52 bytes in the 32-bit class and 64 bytes in the 64-bit class.
  EXPECT_NE(std::string::npos,
            out.find(std::string("Size of this header:               ")
                     + (size == 32 ? "52" : "64"))) << out;

  auto rows = section_rows(out);
  ASSERT_EQ(3u, rows.size()) << out;
  // Name Type Address Off Size ES Flg Lk Inf Al
  const std::vector<std::string>& text = rows[1];
  // Ten words mean every column printed: name, type, address, offset, size, entry size, flags,
  // link, info and alignment. A size of 000004 is the four code bytes.
  ASSERT_EQ(10u, text.size()) << out;
  EXPECT_EQ(".text", text[0]);
  EXPECT_EQ("PROGBITS", text[1]);
  EXPECT_EQ("000004", text[4]);
  EXPECT_EQ("AX", text[6]);
  EXPECT_EQ("4", text[9]);
  const std::vector<std::string>& names = rows[2];
  // Nine words, because the name table has no flags and that column is blank.
  ASSERT_EQ(9u, names.size()) << out;
  EXPECT_EQ(".shstrtab", names[0]);
  EXPECT_EQ("STRTAB", names[1]);
  // 0x11 is 17 bytes: the leading zero byte, ".text" with its terminator (6 bytes), and
  // ".shstrtab" with its terminator (10 bytes).
  EXPECT_EQ("000011", names[4]);
}

// A list of ARM relocation constants. Each X(r) below becomes the constant's value paired with its
// spelling.
#define ARM_RELOCATIONS \
  X(R_ARM_NONE) \
  X(R_ARM_PC24) \
  X(R_ARM_ABS32) \
  X(R_ARM_REL32) \
  X(R_ARM_LDR_PC_G0) \
  X(R_ARM_ABS16) \
  X(R_ARM_ABS12) \
  X(R_ARM_THM_ABS5) \
  X(R_ARM_ABS8) \
  X(R_ARM_SBREL32) \
  X(R_ARM_THM_CALL) \
  X(R_ARM_THM_PC8) \
  X(R_ARM_BREL_ADJ) \
  X(R_ARM_TLS_DESC) \
  X(R_ARM_THM_SWI8) \
  X(R_ARM_XPC25) \
  X(R_ARM_THM_XPC22) \
  X(R_ARM_TLS_DTPMOD32) \
  X(R_ARM_TLS_DTPOFF32) \
  X(R_ARM_TLS_TPOFF32) \
  X(R_ARM_COPY) \
  X(R_ARM_GLOB_DAT) \
  X(R_ARM_JUMP_SLOT) \
  X(R_ARM_RELATIVE) \
  X(R_ARM_GOTOFF32) \
  X(R_ARM_BASE_PREL) \
  X(R_ARM_GOT_BREL) \
  X(R_ARM_PLT32) \
  X(R_ARM_CALL) \
  X(R_ARM_JUMP24) \
  X(R_ARM_THM_JUMP24) \
  X(R_ARM_BASE_ABS) \
  X(R_ARM_ALU_PCREL_7_0) \
  X(R_ARM_ALU_PCREL_15_8) \
  X(R_ARM_ALU_PCREL_23_15) \
  X(R_ARM_LDR_SBREL_11_0_NC) \
  X(R_ARM_ALU_SBREL_19_12_NC) \
  X(R_ARM_ALU_SBREL_27_20_CK) \
  X(R_ARM_TARGET1) \
  X(R_ARM_SBREL31) \
  X(R_ARM_V4BX) \
  X(R_ARM_TARGET2) \
  X(R_ARM_PREL31) \
  X(R_ARM_MOVW_ABS_NC) \
  X(R_ARM_MOVT_ABS) \
  X(R_ARM_MOVW_PREL_NC) \
  X(R_ARM_MOVT_PREL) \
  X(R_ARM_THM_MOVW_ABS_NC) \
  X(R_ARM_THM_MOVT_ABS) \
  X(R_ARM_THM_MOVW_PREL_NC) \
  X(R_ARM_THM_MOVT_PREL) \
  X(R_ARM_THM_JUMP19) \
  X(R_ARM_THM_JUMP6) \
  X(R_ARM_THM_ALU_PREL_11_0) \
  X(R_ARM_THM_PC12) \
  X(R_ARM_ABS32_NOI) \
  X(R_ARM_REL32_NOI) \
  X(R_ARM_ALU_PC_G0_NC) \
  X(R_ARM_ALU_PC_G0) \
  X(R_ARM_ALU_PC_G1_NC) \
  X(R_ARM_ALU_PC_G1) \
  X(R_ARM_ALU_PC_G2) \
  X(R_ARM_LDR_PC_G1) \
  X(R_ARM_LDR_PC_G2) \
  X(R_ARM_LDRS_PC_G0) \
  X(R_ARM_LDRS_PC_G1) \
  X(R_ARM_LDRS_PC_G2) \
  X(R_ARM_LDC_PC_G0) \
  X(R_ARM_LDC_PC_G1) \
  X(R_ARM_LDC_PC_G2) \
  X(R_ARM_ALU_SB_G0_NC) \
  X(R_ARM_ALU_SB_G0) \
  X(R_ARM_ALU_SB_G1_NC) \
  X(R_ARM_ALU_SB_G1) \
  X(R_ARM_ALU_SB_G2) \
  X(R_ARM_LDR_SB_G0) \
  X(R_ARM_LDR_SB_G1) \
  X(R_ARM_LDR_SB_G2) \
  X(R_ARM_LDRS_SB_G0) \
  X(R_ARM_LDRS_SB_G1) \
  X(R_ARM_LDRS_SB_G2) \
  X(R_ARM_LDC_SB_G0) \
  X(R_ARM_LDC_SB_G1) \
  X(R_ARM_LDC_SB_G2) \
  X(R_ARM_MOVW_BREL_NC) \
  X(R_ARM_MOVT_BREL) \
  X(R_ARM_MOVW_BREL) \
  X(R_ARM_THM_MOVW_BREL_NC) \
  X(R_ARM_THM_MOVT_BREL) \
  X(R_ARM_THM_MOVW_BREL) \
  X(R_ARM_TLS_GOTDESC) \
  X(R_ARM_TLS_CALL) \
  X(R_ARM_TLS_DESCSEQ) \
  X(R_ARM_THM_TLS_CALL) \
  X(R_ARM_PLT32_ABS) \
  X(R_ARM_GOT_ABS) \
  X(R_ARM_GOT_PREL) \
  X(R_ARM_GOT_BREL12) \
  X(R_ARM_GOTOFF12) \
  X(R_ARM_GOTRELAX) \
  X(R_ARM_GNU_VTENTRY) \
  X(R_ARM_GNU_VTINHERIT) \
  X(R_ARM_THM_JUMP11) \
  X(R_ARM_THM_JUMP8) \
  X(R_ARM_TLS_GD32) \
  X(R_ARM_TLS_LDM32) \
  X(R_ARM_TLS_LDO32) \
  X(R_ARM_TLS_IE32) \
  X(R_ARM_TLS_LE32) \
  X(R_ARM_TLS_LDO12) \
  X(R_ARM_TLS_LE12) \
  X(R_ARM_TLS_IE12GP) \
  X(R_ARM_PRIVATE_0) \
  X(R_ARM_PRIVATE_1) \
  X(R_ARM_PRIVATE_2) \
  X(R_ARM_PRIVATE_3) \
  X(R_ARM_PRIVATE_4) \
  X(R_ARM_PRIVATE_5) \
  X(R_ARM_PRIVATE_6) \
  X(R_ARM_PRIVATE_7) \
  X(R_ARM_PRIVATE_8) \
  X(R_ARM_PRIVATE_9) \
  X(R_ARM_PRIVATE_10) \
  X(R_ARM_PRIVATE_11) \
  X(R_ARM_PRIVATE_12) \
  X(R_ARM_PRIVATE_13) \
  X(R_ARM_PRIVATE_14) \
  X(R_ARM_PRIVATE_15) \
  X(R_ARM_ME_TOO) \
  X(R_ARM_THM_TLS_DESCSEQ16) \
  X(R_ARM_THM_TLS_DESCSEQ32) \
  X(R_ARM_IRELATIVE)

// Every relocation the reader can name; the few it does not know are left
// out of these lists.
#define X86_64_RELOCATIONS \
  X(R_X86_64_NONE) \
  X(R_X86_64_64) \
  X(R_X86_64_PC32) \
  X(R_X86_64_GOT32) \
  X(R_X86_64_PLT32) \
  X(R_X86_64_COPY) \
  X(R_X86_64_GLOB_DAT) \
  X(R_X86_64_JUMP_SLOT) \
  X(R_X86_64_RELATIVE) \
  X(R_X86_64_GOTPCREL) \
  X(R_X86_64_32) \
  X(R_X86_64_32S) \
  X(R_X86_64_16) \
  X(R_X86_64_PC16) \
  X(R_X86_64_8) \
  X(R_X86_64_PC8) \
  X(R_X86_64_DTPMOD64) \
  X(R_X86_64_DTPOFF64) \
  X(R_X86_64_TPOFF64) \
  X(R_X86_64_TLSGD) \
  X(R_X86_64_TLSLD) \
  X(R_X86_64_DTPOFF32) \
  X(R_X86_64_GOTTPOFF) \
  X(R_X86_64_TPOFF32) \
  X(R_X86_64_PC64) \
  X(R_X86_64_GOTOFF64) \
  X(R_X86_64_GOTPC32) \
  X(R_X86_64_GOT64) \
  X(R_X86_64_GOTPCREL64) \
  X(R_X86_64_GOTPC64) \
  X(R_X86_64_GOTPLT64) \
  X(R_X86_64_PLTOFF64) \
  X(R_X86_64_SIZE32) \
  X(R_X86_64_SIZE64) \
  X(R_X86_64_GOTPC32_TLSDESC) \
  X(R_X86_64_TLSDESC_CALL) \
  X(R_X86_64_TLSDESC) \
  X(R_X86_64_IRELATIVE) \
  X(R_X86_64_GOTPCRELX) \
  X(R_X86_64_REX_GOTPCRELX)

#define I386_RELOCATIONS \
  X(R_386_NONE) \
  X(R_386_32) \
  X(R_386_PC32) \
  X(R_386_GOT32) \
  X(R_386_PLT32) \
  X(R_386_COPY) \
  X(R_386_GLOB_DAT) \
  X(R_386_JUMP_SLOT) \
  X(R_386_RELATIVE) \
  X(R_386_GOTOFF) \
  X(R_386_GOTPC) \
  X(R_386_32PLT) \
  X(R_386_TLS_TPOFF) \
  X(R_386_TLS_IE) \
  X(R_386_TLS_GOTIE) \
  X(R_386_TLS_LE) \
  X(R_386_TLS_GD) \
  X(R_386_TLS_LDM) \
  X(R_386_16) \
  X(R_386_PC16) \
  X(R_386_8) \
  X(R_386_PC8) \
  X(R_386_TLS_GD_32) \
  X(R_386_TLS_GD_PUSH) \
  X(R_386_TLS_GD_CALL) \
  X(R_386_TLS_GD_POP) \
  X(R_386_TLS_LDM_32) \
  X(R_386_TLS_LDM_PUSH) \
  X(R_386_TLS_LDM_CALL) \
  X(R_386_TLS_LDM_POP) \
  X(R_386_TLS_LDO_32) \
  X(R_386_TLS_IE_32) \
  X(R_386_TLS_LE_32) \
  X(R_386_TLS_DTPMOD32) \
  X(R_386_TLS_DTPOFF32) \
  X(R_386_TLS_TPOFF32) \
  X(R_386_TLS_GOTDESC) \
  X(R_386_TLS_DESC_CALL) \
  X(R_386_TLS_DESC) \
  X(R_386_IRELATIVE) \
  X(R_386_GOT32X)

#define AARCH64_RELOCATIONS \
  X(R_AARCH64_NONE) \
  X(R_AARCH64_ABS64) \
  X(R_AARCH64_ABS32) \
  X(R_AARCH64_ABS16) \
  X(R_AARCH64_PREL64) \
  X(R_AARCH64_PREL32) \
  X(R_AARCH64_PREL16) \
  X(R_AARCH64_MOVW_UABS_G0) \
  X(R_AARCH64_MOVW_UABS_G0_NC) \
  X(R_AARCH64_MOVW_UABS_G1) \
  X(R_AARCH64_MOVW_UABS_G1_NC) \
  X(R_AARCH64_MOVW_UABS_G2) \
  X(R_AARCH64_MOVW_UABS_G2_NC) \
  X(R_AARCH64_MOVW_UABS_G3) \
  X(R_AARCH64_MOVW_SABS_G0) \
  X(R_AARCH64_MOVW_SABS_G1) \
  X(R_AARCH64_MOVW_SABS_G2) \
  X(R_AARCH64_LD_PREL_LO19) \
  X(R_AARCH64_ADR_PREL_LO21) \
  X(R_AARCH64_ADR_PREL_PG_HI21) \
  X(R_AARCH64_ADR_PREL_PG_HI21_NC) \
  X(R_AARCH64_ADD_ABS_LO12_NC) \
  X(R_AARCH64_LDST8_ABS_LO12_NC) \
  X(R_AARCH64_TSTBR14) \
  X(R_AARCH64_CONDBR19) \
  X(R_AARCH64_JUMP26) \
  X(R_AARCH64_CALL26) \
  X(R_AARCH64_LDST16_ABS_LO12_NC) \
  X(R_AARCH64_LDST32_ABS_LO12_NC) \
  X(R_AARCH64_LDST64_ABS_LO12_NC) \
  X(R_AARCH64_MOVW_PREL_G0) \
  X(R_AARCH64_MOVW_PREL_G0_NC) \
  X(R_AARCH64_MOVW_PREL_G1) \
  X(R_AARCH64_MOVW_PREL_G1_NC) \
  X(R_AARCH64_MOVW_PREL_G2) \
  X(R_AARCH64_MOVW_PREL_G2_NC) \
  X(R_AARCH64_MOVW_PREL_G3) \
  X(R_AARCH64_LDST128_ABS_LO12_NC) \
  X(R_AARCH64_MOVW_GOTOFF_G0) \
  X(R_AARCH64_MOVW_GOTOFF_G0_NC) \
  X(R_AARCH64_MOVW_GOTOFF_G1) \
  X(R_AARCH64_MOVW_GOTOFF_G1_NC) \
  X(R_AARCH64_MOVW_GOTOFF_G2) \
  X(R_AARCH64_MOVW_GOTOFF_G2_NC) \
  X(R_AARCH64_MOVW_GOTOFF_G3) \
  X(R_AARCH64_GOTREL64) \
  X(R_AARCH64_GOTREL32) \
  X(R_AARCH64_GOT_LD_PREL19) \
  X(R_AARCH64_LD64_GOTOFF_LO15) \
  X(R_AARCH64_ADR_GOT_PAGE) \
  X(R_AARCH64_LD64_GOT_LO12_NC) \
  X(R_AARCH64_LD64_GOTPAGE_LO15) \
  X(R_AARCH64_TLSGD_ADR_PREL21) \
  X(R_AARCH64_TLSGD_ADR_PAGE21) \
  X(R_AARCH64_TLSGD_ADD_LO12_NC) \
  X(R_AARCH64_TLSGD_MOVW_G1) \
  X(R_AARCH64_TLSGD_MOVW_G0_NC) \
  X(R_AARCH64_TLSLD_ADR_PREL21) \
  X(R_AARCH64_TLSLD_ADR_PAGE21) \
  X(R_AARCH64_TLSLD_ADD_LO12_NC) \
  X(R_AARCH64_TLSLD_MOVW_G1) \
  X(R_AARCH64_TLSLD_MOVW_G0_NC) \
  X(R_AARCH64_TLSLD_LD_PREL19) \
  X(R_AARCH64_TLSLD_MOVW_DTPREL_G2) \
  X(R_AARCH64_TLSLD_MOVW_DTPREL_G1) \
  X(R_AARCH64_TLSLD_MOVW_DTPREL_G1_NC) \
  X(R_AARCH64_TLSLD_MOVW_DTPREL_G0) \
  X(R_AARCH64_TLSLD_MOVW_DTPREL_G0_NC) \
  X(R_AARCH64_TLSLD_ADD_DTPREL_HI12) \
  X(R_AARCH64_TLSLD_ADD_DTPREL_LO12) \
  X(R_AARCH64_TLSLD_ADD_DTPREL_LO12_NC) \
  X(R_AARCH64_TLSLD_LDST8_DTPREL_LO12) \
  X(R_AARCH64_TLSLD_LDST8_DTPREL_LO12_NC) \
  X(R_AARCH64_TLSLD_LDST16_DTPREL_LO12) \
  X(R_AARCH64_TLSLD_LDST16_DTPREL_LO12_NC) \
  X(R_AARCH64_TLSLD_LDST32_DTPREL_LO12) \
  X(R_AARCH64_TLSLD_LDST32_DTPREL_LO12_NC) \
  X(R_AARCH64_TLSLD_LDST64_DTPREL_LO12) \
  X(R_AARCH64_TLSLD_LDST64_DTPREL_LO12_NC) \
  X(R_AARCH64_TLSIE_MOVW_GOTTPREL_G1) \
  X(R_AARCH64_TLSIE_MOVW_GOTTPREL_G0_NC) \
  X(R_AARCH64_TLSIE_ADR_GOTTPREL_PAGE21) \
  X(R_AARCH64_TLSIE_LD64_GOTTPREL_LO12_NC) \
  X(R_AARCH64_TLSIE_LD_GOTTPREL_PREL19) \
  X(R_AARCH64_TLSLE_MOVW_TPREL_G2) \
  X(R_AARCH64_TLSLE_MOVW_TPREL_G1) \
  X(R_AARCH64_TLSLE_MOVW_TPREL_G1_NC) \
  X(R_AARCH64_TLSLE_MOVW_TPREL_G0) \
  X(R_AARCH64_TLSLE_MOVW_TPREL_G0_NC) \
  X(R_AARCH64_TLSLE_ADD_TPREL_HI12) \
  X(R_AARCH64_TLSLE_ADD_TPREL_LO12) \
  X(R_AARCH64_TLSLE_ADD_TPREL_LO12_NC) \
  X(R_AARCH64_TLSLE_LDST8_TPREL_LO12) \
  X(R_AARCH64_TLSLE_LDST8_TPREL_LO12_NC) \
  X(R_AARCH64_TLSLE_LDST16_TPREL_LO12) \
  X(R_AARCH64_TLSLE_LDST16_TPREL_LO12_NC) \
  X(R_AARCH64_TLSLE_LDST32_TPREL_LO12) \
  X(R_AARCH64_TLSLE_LDST32_TPREL_LO12_NC) \
  X(R_AARCH64_TLSLE_LDST64_TPREL_LO12) \
  X(R_AARCH64_TLSLE_LDST64_TPREL_LO12_NC) \
  X(R_AARCH64_TLSDESC_LD_PREL19) \
  X(R_AARCH64_TLSDESC_ADR_PREL21) \
  X(R_AARCH64_TLSDESC_ADR_PAGE21) \
  X(R_AARCH64_TLSDESC_LD64_LO12) \
  X(R_AARCH64_TLSDESC_ADD_LO12) \
  X(R_AARCH64_TLSDESC_OFF_G1) \
  X(R_AARCH64_TLSDESC_OFF_G0_NC) \
  X(R_AARCH64_TLSDESC_LDR) \
  X(R_AARCH64_TLSDESC_ADD) \
  X(R_AARCH64_TLSDESC_CALL) \
  X(R_AARCH64_TLSLE_LDST128_TPREL_LO12) \
  X(R_AARCH64_TLSLE_LDST128_TPREL_LO12_NC) \
  X(R_AARCH64_TLSLD_LDST128_DTPREL_LO12) \
  X(R_AARCH64_TLSLD_LDST128_DTPREL_LO12_NC) \
  X(R_AARCH64_COPY) \
  X(R_AARCH64_GLOB_DAT) \
  X(R_AARCH64_JUMP_SLOT) \
  X(R_AARCH64_RELATIVE) \
  X(R_AARCH64_TLS_DTPMOD64) \
  X(R_AARCH64_TLS_DTPREL64) \
  X(R_AARCH64_TLS_TPREL64) \
  X(R_AARCH64_TLSDESC) \
  X(R_AARCH64_IRELATIVE)

// A relocation type constant paired with its spelling, which must equal the name the reader prints
// for that number.
struct Reloc_name
{
  uint32_t type;
  const char* name;
};

// #r turns the constant's name into a string, so each table entry holds the value and the name it
// should print as.
#define X(r) { r, #r },
const Reloc_name arm_relocs[] = { ARM_RELOCATIONS };
const Reloc_name x86_64_relocs[] = { X86_64_RELOCATIONS };
const Reloc_name i386_relocs[] = { I386_RELOCATIONS };
const Reloc_name aarch64_relocs[] = { AARCH64_RELOCATIONS };
#undef X

// Writes one relocation of each type, at offsets 4 apart, into a REL (32-bit)
// or RELA (64-bit) section and returns the reader's name for each, by offset.
template<int size>
std::map<uint64_t, std::string>
relocation_names(Readelf_test* test, uint16_t machine, const char* file,
                 const Reloc_name* relocs, size_t count)
{
  // 64-bit files get RELA entries, which carry an addend, and 32-bit files get REL entries; the
  // entry size follows the choice.
  constexpr bool rela = size == 64;
  constexpr int entsize = rela ? Elf_sizes<size>::rela_size
                               : Elf_sizes<size>::rel_size;
  // ARM files get EF_ARM_EABI_VER5 in the header flags; other machines get 0.
  Tiny_elf<size, false> t(ET_REL, machine,
                          machine == EM_ARM ? EF_ARM_EABI_VER5 : 0);
  // Four zero bytes for each relocation, so every offset 4 * i lies inside .text.
  int text = t.add_section(".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR,
                           std::vector<unsigned char>(4 * count), 0, 0, 0, 4);
  // Section 2 holds only the empty string.
  int strtab = t.add_section(".strtab", SHT_STRTAB, 0, { 0 });
  // Only the null symbol. The table links to the string table, and its info of 1 is one past the
  // last local symbol.
  int symtab = t.add_section(".symtab", SHT_SYMTAB, 0,
                             std::vector<unsigned char>(
                                 Elf_sizes<size>::sym_size),
                             strtab, 1, Elf_sizes<size>::sym_size, size / 8);
  std::vector<unsigned char> rel(entsize * count);
  for (size_t i = 0; i < count; ++i)
    {
      unsigned char* p = rel.data() + entsize * i;
      // Every entry names symbol 0 and has addend 0; only the offset and the type change from
      // entry to entry.
      if (rela)
        {
          Rela_write<size, false> w(p);
          w.put_r_offset(4 * i);
          w.put_r_info(0, relocs[i].type);
          w.put_r_addend(0);
        }
      else
        {
          Rel_write<size, false> w(p);
          w.put_r_offset(4 * i);
          w.put_r_info(0, relocs[i].type);
        }
    }
  // The link is the symbol table, and the info is .text, the section the entries apply to;
  // SHF_INFO_LINK marks info as a section index.
  t.add_section(rela ? ".rela.text" : ".rel.text", rela ? SHT_RELA : SHT_REL,
                SHF_INFO_LINK, rel, symtab, text, entsize, size / 8);
  std::string out = test->readelf("-r", test->save(file, t.finish()));

  // Offset Info Type ...: the offset tells which entry a line is.
  std::map<uint64_t, std::string> names;
  for (const std::string& line : lines_of(out))
    {
      std::vector<std::string> w = split_words(line);
      // A line counts when its third word starts with "R_". Its first word is the offset in hex
      // and tells which entry it is; offset 8, for example, is entry 2.
      if (w.size() >= 3 && w[2].compare(0, 2, "R_") == 0)
        names[std::stoull(w[0], nullptr, 16)] = w[2];
    }
  return names;
}

TEST_F(Readelf_test, RelocationNumbers)
{
  struct Machine_relocs
  {
    int size;
    uint16_t machine;
    const char* file;
    const Reloc_name* relocs;
    size_t count;
  };
  const Machine_relocs machines[] = {
    { 32, EM_ARM, "arm.o", arm_relocs,
      sizeof arm_relocs / sizeof arm_relocs[0] },
    { 32, EM_386, "i386.o", i386_relocs,
      sizeof i386_relocs / sizeof i386_relocs[0] },
    { 64, EM_X86_64, "x86_64.o", x86_64_relocs,
      sizeof x86_64_relocs / sizeof x86_64_relocs[0] },
    { 64, EM_AARCH64, "aarch64.o", aarch64_relocs,
      sizeof aarch64_relocs / sizeof aarch64_relocs[0] },
  };
  for (const Machine_relocs& m : machines)
    {
      SCOPED_TRACE(m.file);
      // relocation_names is a template on the class size, so both versions are written out and the
      // table's size chooses one at run time.
      std::map<uint64_t, std::string> names =
        (m.size == 32
         ? relocation_names<32>(this, m.machine, m.file, m.relocs, m.count)
         : relocation_names<64>(this, m.machine, m.file, m.relocs, m.count));
      // An entry the reader did not print reads back through names[] as an empty string, so that
      // type fails.
      for (size_t i = 0; i < m.count; ++i)
        EXPECT_EQ(m.relocs[i].name, names[4 * i])
            << "type " << m.relocs[i].type;
    }
}

struct Named_value
{
  uint64_t value;
  const char* name;  // as the reader prints it
};

TEST_F(Readelf_test, SectionTypeNumbers)
{
  // Types the reader names for any machine, written into an x86-64 file so that the x86-64 unwind
  // type also gets its name.
  const Named_value generic[] = {
    { SHT_PROGBITS, "PROGBITS" }, { SHT_SYMTAB, "SYMTAB" },
    { SHT_STRTAB, "STRTAB" }, { SHT_RELA, "RELA" }, { SHT_HASH, "HASH" },
    { SHT_DYNAMIC, "DYNAMIC" }, { SHT_NOTE, "NOTE" },
    { SHT_NOBITS, "NOBITS" }, { SHT_REL, "REL" }, { SHT_SHLIB, "SHLIB" },
    { SHT_DYNSYM, "DYNSYM" }, { SHT_INIT_ARRAY, "INIT_ARRAY" },
    { SHT_FINI_ARRAY, "FINI_ARRAY" }, { SHT_PREINIT_ARRAY, "PREINIT_ARRAY" },
    { SHT_GROUP, "GROUP" }, { SHT_RELR, "RELR" },
    { SHT_GNU_ATTRIBUTES, "ATTRIBUTES" }, { SHT_GNU_HASH, "GNU_HASH" },
    { SHT_GNU_verdef, "VERDEF" }, { SHT_GNU_verneed, "VERNEED" },
    { SHT_GNU_versym, "VERSYM" }, { SHT_X86_64_UNWIND, "X86_64_UNWIND" },
  };
  const Named_value arm[] = {
    { SHT_ARM_EXIDX, "ARM_EXIDX" }, { SHT_ARM_PREEMPTMAP, "ARM_PREEMPTMAP" },
    { SHT_ARM_ATTRIBUTES, "ARM_ATTRIBUTES" },
    { SHT_ARM_DEBUGOVERLAY, "ARM_DEBUGOVERLAY" },
    { SHT_ARM_OVERLAYSECTION, "ARM_OVERLAYSECTION" },
  };
  const Named_value mips[] = {
    { SHT_MIPS_REGINFO, "MIPS_REGINFO" }, { SHT_MIPS_OPTIONS, "MIPS_OPTIONS" },
    { SHT_MIPS_ABIFLAGS, "MIPS_ABIFLAGS" }, { SHT_MIPS_DWARF, "MIPS_DWARF" },
  };
  struct File_case
  {
    const char* file;
    uint16_t machine;
    const Named_value* types;
    size_t count;
  };
  const File_case files[] = {
    { "generic.o", EM_X86_64, generic, sizeof generic / sizeof generic[0] },
    { "arm.o", EM_ARM, arm, sizeof arm / sizeof arm[0] },
    { "mips.o", EM_MIPS, mips, sizeof mips / sizeof mips[0] },
  };
  for (const File_case& f : files)
    {
      SCOPED_TRACE(f.file);
      Tiny_elf<64, false> t(ET_REL, f.machine);
      // Every section is named ".s" and empty; entry i of the table becomes section i + 1, after
      // the null one.
      for (size_t i = 0; i < f.count; ++i)
        t.add_section(".s", static_cast<uint32_t>(f.types[i].value), 0, {});
      // Empty symbol and dynamic tables draw warnings; only the type
      // names matter here.
      auto rows = section_rows(this->readelf("-S", this->save(f.file,
                                                              t.finish()),
                                             true));
      for (size_t i = 0; i < f.count; ++i)
        {
          // operator[] yields an empty row for an index the reader did not print, and the ASSERT
          // below stops on it.
          const std::vector<std::string>& row = rows[static_cast<int>(i + 1)];
          ASSERT_GE(row.size(), 2u) << f.types[i].name;
          // The type is the second word of a row, after the name.
          EXPECT_EQ(f.types[i].name, row[1]) << std::hex << f.types[i].value;
        }
    }
}

TEST_F(Readelf_test, SectionFlagBits)
{
  const Named_value flags[] = {
    { SHF_WRITE, "W" }, { SHF_ALLOC, "A" }, { SHF_EXECINSTR, "X" },
    { SHF_MERGE, "M" }, { SHF_STRINGS, "S" }, { SHF_INFO_LINK, "I" },
    { SHF_LINK_ORDER, "L" }, { SHF_OS_NONCONFORMING, "O" },
    { SHF_GROUP, "G" }, { SHF_TLS, "T" }, { SHF_COMPRESSED, "C" },
    { SHF_EXCLUDE, "E" }, { SHF_GNU_RETAIN, "R" }, { SHF_X86_64_LARGE, "l" },
  };
  const size_t count = sizeof flags / sizeof flags[0];
  Tiny_elf<64, false> t(ET_REL, EM_X86_64);
  // Large enough to hold a compression header.
  for (const Named_value& f : flags)
    t.add_section(".s", SHT_PROGBITS, f.value,
                  std::vector<unsigned char>(24), 0, 0, 0, 1);
  auto rows = section_rows(this->readelf("-S", this->save("flags.o",
                                                          t.finish())));
  for (size_t i = 0; i < count; ++i)
    {
      // Name Type Address Off Size ES Flg Lk Inf Al
      const std::vector<std::string>& row = rows[static_cast<int>(i + 1)];
      // Ten words mean the flag column printed as one word and no column is missing.
      ASSERT_EQ(10u, row.size()) << flags[i].name;
      EXPECT_EQ(flags[i].name, row[6]) << std::hex << flags[i].value;
    }

  // The ARM-only flag.
  Tiny_elf<32, false> a(ET_REL, EM_ARM);
  // An ARM file, where the reader shows the extra flag as "y" after A and X.
  a.add_section(".text", SHT_PROGBITS,
                SHF_ALLOC | SHF_EXECINSTR | SHF_ARM_PURECODE, { 0, 0, 0, 0 });
  auto arm_rows = section_rows(this->readelf("-S", this->save("purecode.o",
                                                              a.finish())));
  ASSERT_EQ(10u, arm_rows[1].size());
  EXPECT_EQ("AXy", arm_rows[1][6]);
}

TEST_F(Readelf_test, SegmentTypeNumbers)
{
  const Named_value generic[] = {
    { PT_LOAD, "LOAD" }, { PT_NOTE, "NOTE" }, { PT_SHLIB, "SHLIB" },
    { PT_PHDR, "PHDR" }, { PT_TLS, "TLS" },
    { PT_GNU_EH_FRAME, "GNU_EH_FRAME" }, { PT_GNU_STACK, "GNU_STACK" },
    { PT_GNU_RELRO, "GNU_RELRO" }, { PT_GNU_PROPERTY, "GNU_PROPERTY" },
  };
  const Named_value arm[] = { { PT_ARM_EXIDX, "EXIDX" } };
  const Named_value mips[] = {
    { PT_MIPS_REGINFO, "REGINFO" }, { PT_MIPS_RTPROC, "RTPROC" },
    { PT_MIPS_OPTIONS, "OPTIONS" }, { PT_MIPS_ABIFLAGS, "ABIFLAGS" },
  };
  struct File_case
  {
    const char* file;
    uint16_t machine;
    const Named_value* types;
    size_t count;
  };
  const File_case files[] = {
    { "generic", EM_386, generic, sizeof generic / sizeof generic[0] },
    { "arm", EM_ARM, arm, sizeof arm / sizeof arm[0] },
    { "mips", EM_MIPS, mips, sizeof mips / sizeof mips[0] },
  };
  for (const File_case& f : files)
    {
      SCOPED_TRACE(f.file);
      // Segments cover no section, so every field but type and flags is zero.
      Tiny_elf<32, true> t(ET_EXEC, f.machine);
      for (size_t i = 0; i < f.count; ++i)
        t.add_segment(static_cast<uint32_t>(f.types[i].value), PF_R, 0);
      std::string out = this->readelf("-l", this->save(f.file, t.finish()));
      std::vector<std::string> types;
      // Set at the "Type" heading and cleared at the first blank line, so only program-header rows
      // are collected, in file order.
      bool in_table = false;
      for (const std::string& line : lines_of(out))
        {
          std::vector<std::string> w = split_words(line);
          if (w.empty())
            in_table = false;
          else if (w[0] == "Type")
            in_table = true;
          else if (in_table)
            types.push_back(w[0]);
        }
      // Exactly one row per segment; a dropped or extra row fails here before any names are
      // compared.
      ASSERT_EQ(f.count, types.size()) << out;
      for (size_t i = 0; i < f.count; ++i)
        EXPECT_EQ(f.types[i].name, types[i]) << std::hex << f.types[i].value;
    }
}

TEST_F(Readelf_test, SegmentFlagBits)
{
  // Both segments cover no section; only the flag columns matter.
  Tiny_elf<64, true> t(ET_EXEC, EM_S390);
  t.add_segment(PT_LOAD, PF_R | PF_X, 0);
  t.add_segment(PT_LOAD, PF_R | PF_W, 0);
  std::string out = this->readelf("-l", this->save("flags", t.finish()));
  // Read and execute print as "R E", with a blank where W would be; read and write print as "RW"
  // followed by a blank for the missing E.
  EXPECT_NE(std::string::npos, out.find(" R E ")) << out;
  EXPECT_NE(std::string::npos, out.find(" RW  ")) << out;
}

TEST_F(Readelf_test, DynamicTagAndFlagNumbers)
{
  // Tags whose values the reader does not chase through the file.
  const Named_value tags[] = {
    { DT_PLTRELSZ, "PLTRELSZ" }, { DT_PLTGOT, "PLTGOT" },
    { DT_RELASZ, "RELASZ" }, { DT_RELAENT, "RELAENT" },
    { DT_STRSZ, "STRSZ" }, { DT_INIT, "INIT" }, { DT_FINI, "FINI" },
    { DT_SYMBOLIC, "SYMBOLIC" }, { DT_RELSZ, "RELSZ" },
    { DT_RELENT, "RELENT" }, { DT_DEBUG, "DEBUG" },
    { DT_TEXTREL, "TEXTREL" }, { DT_BIND_NOW, "BIND_NOW" },
    { DT_INIT_ARRAY, "INIT_ARRAY" }, { DT_FINI_ARRAY, "FINI_ARRAY" },
    { DT_INIT_ARRAYSZ, "INIT_ARRAYSZ" }, { DT_FINI_ARRAYSZ, "FINI_ARRAYSZ" },
    { DT_PREINIT_ARRAY, "PREINIT_ARRAY" },
    { DT_PREINIT_ARRAYSZ, "PREINIT_ARRAYSZ" },
    { DT_RELRSZ, "RELRSZ" }, { DT_RELRENT, "RELRENT" },
    { DT_TLSDESC_PLT, "TLSDESC_PLT" }, { DT_TLSDESC_GOT, "TLSDESC_GOT" },
    { DT_VERSYM, "VERSYM" }, { DT_RELACOUNT, "RELACOUNT" },
    { DT_RELCOUNT, "RELCOUNT" }, { DT_VERDEF, "VERDEF" },
    { DT_VERDEFNUM, "VERDEFNUM" }, { DT_VERNEED, "VERNEED" },
    { DT_VERNEEDNUM, "VERNEEDNUM" },
  };
  // DT_FLAGS bits, each given its own entry so the reader's name for it stands alone.
  const Named_value df[] = {
    { DF_ORIGIN, "ORIGIN" }, { DF_SYMBOLIC, "SYMBOLIC" },
    { DF_TEXTREL, "TEXTREL" }, { DF_BIND_NOW, "BIND_NOW" },
    { DF_STATIC_TLS, "STATIC_TLS" },
  };
  const Named_value df_1[] = {
    { DF_1_NOW, "NOW" }, { DF_1_GLOBAL, "GLOBAL" }, { DF_1_GROUP, "GROUP" },
    { DF_1_NODELETE, "NODELETE" }, { DF_1_LOADFLTR, "LOADFLTR" },
    { DF_1_INITFIRST, "INITFIRST" }, { DF_1_NOOPEN, "NOOPEN" },
    { DF_1_ORIGIN, "ORIGIN" }, { DF_1_DIRECT, "DIRECT" },
    { DF_1_TRANS, "TRANS" }, { DF_1_INTERPOSE, "INTERPOSE" },
    { DF_1_NODEFLIB, "NODEFLIB" }, { DF_1_NODUMP, "NODUMP" },
    { DF_1_CONFALT, "CONFALT" }, { DF_1_ENDFILTEE, "ENDFILTEE" },
    { DF_1_DISPRELDNE, "DISPRELDNE" }, { DF_1_DISPRELPND, "DISPRELPND" },
    { DF_1_NODIRECT, "NODIRECT" }, { DF_1_IGNMULDEF, "IGNMULDEF" },
    { DF_1_NOKSYMS, "NOKSYMS" }, { DF_1_NOHDR, "NOHDR" },
    { DF_1_EDITED, "EDITED" }, { DF_1_NORELOC, "NORELOC" },
    { DF_1_SYMINTPOSE, "SYMINTPOSE" }, { DF_1_GLOBAUDIT, "GLOBAUDIT" },
    { DF_1_SINGLETON, "SINGLETON" }, { DF_1_PIE, "PIE" },
  };

  // One entry per tag, then one DT_FLAGS and one DT_FLAGS_1 per flag bit,
  // then DT_NULL.
  struct Entry { int32_t tag; uint64_t value; };
  std::vector<Entry> entries;
  // Every tag carries the value 8; only the tag's name is compared.
  for (const Named_value& t : tags)
    entries.push_back({ static_cast<int32_t>(t.value), 8 });
  for (const Named_value& f : df)
    entries.push_back({ DT_FLAGS, f.value });
  for (const Named_value& f : df_1)
    entries.push_back({ DT_FLAGS_1, f.value });
  entries.push_back({ DT_NULL, 0 });

  Tiny_elf<64, false> t(ET_DYN, EM_X86_64);
  // 16 bytes per entry, a 64-bit tag followed by a 64-bit value.
  std::vector<unsigned char> dyn(16 * entries.size());
  for (size_t i = 0; i < entries.size(); ++i)
    {
      Dyn_write<64, false> w(dyn.data() + 16 * i);
      w.put_d_tag(entries[i].tag);
      w.put_d_val(entries[i].value);
    }
  // .dynstr holds only the empty string; the dynamic section links to it.
  int strtab = t.add_section(".dynstr", SHT_STRTAB, SHF_ALLOC, { 0 });
  int dynamic = t.add_section(".dynamic", SHT_DYNAMIC, SHF_ALLOC | SHF_WRITE,
                              dyn, strtab, 0, 16, 8);
  // The segment covers the dynamic section, so the file has a program header for the table as well
  // as a section header.
  t.add_segment(PT_DYNAMIC, PF_R | PF_W, dynamic);
  std::string out = this->readelf("-d", this->save("dyn.so", t.finish()));

  // "  0x... (TAG)   value words"
  std::vector<std::pair<std::string, std::string>> seen;
  for (const std::string& line : lines_of(out))
    {
      // Takes the text between " (" and ")" as the tag name and the first word after ")" as the
      // value, which for a flags entry is the flag's name.
      size_t open = line.find(" (");
      size_t close = line.find(')', open);
      // Lines not starting with "  0x" are headings and are skipped.
      if (line.compare(0, 4, "  0x") != 0 || open == std::string::npos
          || close == std::string::npos)
        continue;
      std::vector<std::string> rest = split_words(line.substr(close + 1));
      seen.emplace_back(line.substr(open + 2, close - open - 2),
                        rest.empty() ? "" : rest[0]);
    }
  // One printed line per entry, DT_NULL included; otherwise the positions below would not line up.
  ASSERT_EQ(entries.size(), seen.size()) << out;
  // Walks the printed lines in the order the entries were built: tags, then DT_FLAGS bits, then
  // DT_FLAGS_1 bits, then DT_NULL.
  size_t i = 0;
  for (const Named_value& t : tags)
    EXPECT_EQ(t.name, seen[i++].first) << std::hex << t.value;
  for (const Named_value& f : df)
    {
      EXPECT_EQ("FLAGS", seen[i].first);
      // Each DT_FLAGS entry holds a single bit, so the word after the tag is that bit's name.
      EXPECT_EQ(f.name, seen[i++].second) << std::hex << f.value;
    }
  for (const Named_value& f : df_1)
    {
      EXPECT_EQ("FLAGS_1", seen[i].first);
      EXPECT_EQ(f.name, seen[i++].second) << std::hex << f.value;
    }
  EXPECT_EQ("NULL", seen[i].first);
}

// Symbols written with the symbol writer in a big-endian 64-bit file, where
// the field order differs from the 32-bit one.
TEST_F(Readelf_test, SymbolInfoValues)
{
  struct Sym_case
  {
    unsigned char bind, type, visibility;
    uint32_t shndx;
    const char* type_name;
    const char* bind_name;
    const char* vis_name;
    const char* ndx;
  };
  // Each row covers a different binding, type and visibility, and the index column's three special
  // section values each appear.
  const Sym_case syms[] = {
    { STB_LOCAL, STT_FILE, STV_DEFAULT, SHN_ABS, "FILE", "LOCAL", "DEFAULT",
      "ABS" },
    { STB_LOCAL, STT_SECTION, STV_DEFAULT, 1, "SECTION", "LOCAL", "DEFAULT",
      "1" },
    { STB_GLOBAL, STT_FUNC, STV_HIDDEN, 1, "FUNC", "GLOBAL", "HIDDEN", "1" },
    { STB_WEAK, STT_OBJECT, STV_PROTECTED, 1, "OBJECT", "WEAK", "PROTECTED",
      "1" },
    { STB_GNU_UNIQUE, STT_TLS, STV_INTERNAL, 1, "TLS", "UNIQUE", "INTERNAL",
      "1" },
    { STB_GLOBAL, STT_GNU_IFUNC, STV_DEFAULT, 1, "IFUNC", "GLOBAL", "DEFAULT",
      "1" },
    { STB_GLOBAL, STT_COMMON, STV_DEFAULT, SHN_COMMON, "COMMON", "GLOBAL",
      "DEFAULT", "COM" },
    { STB_GLOBAL, STT_NOTYPE, STV_DEFAULT, SHN_UNDEF, "NOTYPE", "GLOBAL",
      "DEFAULT", "UND" },
  };
  const size_t count = sizeof syms / sizeof syms[0];

  Tiny_elf<64, true> t(ET_REL, EM_S390);
  t.add_section(".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE,
                std::vector<unsigned char>(8), 0, 0, 0, 8);
  // Starts with the zero byte of the empty name; symbol i gets the one-letter name 'a' + i and its
  // terminator.
  std::vector<unsigned char> names(1, 0);
  // 24 bytes per 64-bit symbol and count + 1 slots; slot 0, the null symbol, stays zero.
  std::vector<unsigned char> table(24 * (count + 1), 0);
  for (size_t i = 0; i < count; ++i)
    {
      Sym_write<64, true> w(table.data() + 24 * (i + 1));
      w.put_st_name(static_cast<uint32_t>(names.size()));
      names.push_back(static_cast<unsigned char>('a' + i));
      names.push_back(0);
      // Value 0x1000 + i and size i let each printed row be checked against its position.
      w.put_st_value(0x1000 + i);
      w.put_st_size(i);
      w.put_st_info(syms[i].bind, syms[i].type);
      w.put_st_other(syms[i].visibility, 0);
      // SHN_ABS, SHN_COMMON and SHN_UNDEF go through the 16-bit field unchanged; the reader prints
      // them as ABS, COM and UND.
      w.put_st_shndx(static_cast<uint16_t>(syms[i].shndx));
    }
  int strtab = t.add_section(".strtab", SHT_STRTAB, 0, names);
  // Info 3 is one past the last local symbol: slots 1 and 2 hold the two STB_LOCAL rows, and the
  // rest follow.
  t.add_section(".symtab", SHT_SYMTAB, 0, table, strtab, 3, 24, 8);
  std::string out = this->readelf("-s", this->save("sym.o", t.finish()));

  // Num: Value Size Type Bind Vis Ndx Name
  std::map<std::string, std::vector<std::string>> by_name;
  for (const std::string& line : lines_of(out))
    {
      std::vector<std::string> w = split_words(line);
      // Symbol rows have eight words. The null symbol has no name and prints only seven, so it is
      // left out.
      if (w.size() == 8 && w[0] != "Num:")
        by_name[w[7]] = w;
    }
  for (size_t i = 0; i < count; ++i)
    {
      std::string name(1, static_cast<char>('a' + i));
      const std::vector<std::string>& w = by_name[name];
      ASSERT_EQ(8u, w.size()) << name << "\n" << out;
      std::ostringstream value;
      // Values print as 16 hex digits in a 64-bit file; for example, symbol c is 0000000000001002.
      value << std::hex << std::setw(16) << std::setfill('0') << 0x1000 + i;
      EXPECT_EQ(value.str(), w[1]) << name;
      EXPECT_EQ(std::to_string(i), w[2]) << name;
      EXPECT_EQ(syms[i].type_name, w[3]) << name;
      EXPECT_EQ(syms[i].bind_name, w[4]) << name;
      EXPECT_EQ(syms[i].vis_name, w[5]) << name;
      EXPECT_EQ(syms[i].ndx, w[6]) << name;
    }
}

// The machines the linker has backends for. The reader's full names may
// carry more words in front; the ending checked here tells them apart.
TEST_F(Readelf_test, MachineNumbers)
{
  struct Machine_case { uint16_t machine; const char* shown; };
  // Each machine is paired with the last words the reader prints for it.
  const Machine_case machines[] = {
    { EM_386, "80386" }, { EM_X86_64, "X86-64" }, { EM_IAMCU, "EM_IAMCU" },
    { EM_SPARC, "Sparc" }, { EM_SPARC32PLUS, "Sparc v8+" },
    { EM_SPARCV9, "Sparc v9" }, { EM_PPC, "PowerPC" },
    { EM_PPC64, "PowerPC64" }, { EM_ARM, "ARM" }, { EM_TILEGX, "TILE-Gx multicore architecture family" },
    { EM_MIPS, "MIPS R3000" }, { EM_AARCH64, "AArch64" }, { EM_S390, "S/390" },
    { EM_L1OM, "EM_L10M" }, { EM_K1OM, "EM_K10M" },
  };
  // One file per machine, all read in one run.
  std::vector<std::string> paths;
  const size_t count = sizeof machines / sizeof machines[0];
  for (size_t i = 0; i < count; ++i)
    {
      // Each file holds only the header, the null section and the name table; the files differ
      // only in machine.
      Tiny_elf<32, false> t(ET_REL, machines[i].machine);
      paths.push_back(this->save("m" + std::to_string(i) + ".o",
                                 t.finish()));
    }
  // One run prints the headers in the order of paths, so the i-th "Machine:" line belongs to
  // machine i.
  std::string out = this->readelf("-h", paths);
  std::vector<std::string> shown_names;
  for (const std::string& l : lines_of(out))
    if (l.find("Machine:") != std::string::npos)
      {
        std::vector<std::string> w = split_words(l);
        std::string shown;
        // Joins the words after "Machine:" with single spaces, so the spacing in the reader's
        // output does not matter.
        for (size_t i = 1; i < w.size(); ++i)
          shown += (i > 1 ? " " : "") + w[i];
        shown_names.push_back(shown);
      }
  ASSERT_EQ(count, shown_names.size()) << out;
  for (size_t i = 0; i < count; ++i)
    {
      // The name must end with the expected words, after a word break, so
      // that "PowerPC" does not pass for "PowerPC64" nor "Sparc" for
      // "Sparc v8+".
      std::string want = std::string(" ") + machines[i].shown;
      // Both strings get a leading space, so a name that fills the whole line still has a word
      // break before it.
      std::string have = " " + shown_names[i];
      EXPECT_TRUE(have.size() >= want.size()
                  && have.compare(have.size() - want.size(), want.size(),
                                  want) == 0)
          << "machine " << machines[i].machine << " shown as ["
          << shown_names[i] << "]";
    }
}

} // namespace
