// ELF, program and section headers, checked by writing a small output of
// each class and byte order and reading it back with llvm-readelf.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "elf/constants.h"
#include "elf/records.h"
#include "linker/layout/layout.h"
#include "linker/output/headers.h"
#include "linker/output/output-file.h"
#include "linker/output/segment.h"
#include "output_support.h"

namespace
{

using namespace quarn;

// One allocated section ".data" holding 16 bytes at 0x10000 / offset 0x1000,
// a ".shstrtab", one PT_LOAD segment over .data and a PT_GNU_STACK-like
// empty segment; headers at the front, section headers at the end.
template<int size, bool big_endian>
std::string
write_small_output(const std::string& name)
{
  // Header sizes follow the ELF class, 32 or 64.
  const int ehdr = elf::Elf_sizes<size>::ehdr_size;
  const int phdr = elf::Elf_sizes<size>::phdr_size;
  const int shdr = elf::Elf_sizes<size>::shdr_size;

  Output_layout layout(1, nullptr);
  Output_section data(".data", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE);
  data.set_order(PLACE_DATA);
  data.append_section_data(new Output_data_const(std::string("0123456789abcdef"), 8));
  // sizeof takes in the final NUL, so 17 bytes. ".data" starts at 1 and ".shstrtab" at 7, the
  // sh_name values used below.
  const char names[] = "\0.data\0.shstrtab";
  Output_section shstrtab(".shstrtab", elf::SHT_STRTAB, 0);
  shstrtab.append_section_data(
      new Output_data_const(reinterpret_cast<const unsigned char*>(names), sizeof names, 1));

  Program_segment load(elf::PT_LOAD, elf::PF_R);
  // PF_W is added to the segment's PF_R, which readelf shows as "RW".
  load.add_output_section_to_load(&layout, &data, elf::PF_W);
  // The check expects readelf to name this type GNU_STACK.
  Program_segment stack(0x6474e551, elf::PF_R | elf::PF_W);

  data.assign_address_and_offset(0x10000, 0x1000);
  data.set_out_shndx(1);
  // Placed right after the 16 bytes of .data at 0x1000.
  shstrtab.set_file_offset(0x1010);
  shstrtab.finalize_data_size();
  shstrtab.set_out_shndx(2);
  load.raise_minimum_alignment(0x1000);
  load.set_addresses(0x10000, 0x10000);
  load.set_offset_and_size(0x1000, 16, 32);
  stack.set_offset(0);

  // 0x1040 lies past the end of .shstrtab (0x1010 + 17). The file ends right after three section
  // headers.
  const int64_t shoff = 0x1040;
  const int64_t file_size = shoff + 3 * shdr;
  Mapped_output_file of(name.c_str());
  of.open_output(file_size);

  Elf_header_values v;
  v.e_type = elf::ET_EXEC;
  v.e_machine = size == 32 ? 40 : 183;
  v.e_entry = 0x10004;
  v.e_phoff = static_cast<uint64_t>(ehdr);
  v.e_shoff = static_cast<uint64_t>(shoff);
  v.e_flags = 0x5000400;
  v.e_phentsize = phdr;
  // These helpers keep small counts as they are; only overflowing counts are moved into the null
  // section header.
  v.e_phnum = elf_phnum_field(2);
  v.e_shnum = elf_shnum_field(3);
  v.e_shstrndx = elf_shstrndx_field(shstrtab.out_shndx());
  // ELF header at offset 0, then both program headers right after it, which matches e_phoff.
  write_elf_header<size, big_endian>(of.get_output_view(0, ehdr), v);
  write_segment_header<size, big_endian>(of.get_output_view(ehdr, phdr), &load);
  write_segment_header<size, big_endian>(of.get_output_view(ehdr + phdr, phdr), &stack);

  data.write(&of);
  shstrtab.write(&of);

  unsigned char* sh = of.get_output_view(shoff, 3 * shdr);
  // The arguments are the section count, the string table index and the segment count. All are
  // small here, so the null header stays zero.
  write_null_section_header<size, big_endian>(sh, 3, 2, 2);
  const Output_section* sections[2] = { &data, &shstrtab };
  const uint32_t name_offsets[2] = { 1, 7 };
  // Headers 1 and 2 follow the null header, one for each section, built from header_values.
  for (int i = 0; i < 2; ++i)
    {
      Output_section::Header_values hv = sections[i]->header_values(&layout, name_offsets[i]);
      elf::Shdr_write<size, big_endian> w(sh + (i + 1) * shdr);
      w.put_sh_name(hv.sh_name);
      w.put_sh_type(hv.sh_type);
      w.put_sh_flags(hv.sh_flags);
      w.put_sh_addr(hv.sh_addr);
      w.put_sh_offset(hv.sh_offset);
      w.put_sh_size(hv.sh_size);
      w.put_sh_link(hv.sh_link);
      w.put_sh_info(hv.sh_info);
      w.put_sh_addralign(hv.sh_addralign);
      w.put_sh_entsize(hv.sh_entsize);
    }
  of.finish_and_close();
  // stderr is captured as well, so readelf warnings show up in the text the checks search.
  return output_test::run_command("llvm-readelf -h -l -S '" + name + "' 2>&1");
}

template<int size, bool big_endian>
void
check_small_output(const std::string& dir)
{
  // Tags any failure with the class and byte order being checked.
  SCOPED_TRACE(std::to_string(size) + (big_endian ? " big" : " little"));
  std::string out = write_small_output<size, big_endian>(
      dir + "/out" + std::to_string(size) + (big_endian ? "be" : "le"));
  // Any warning means readelf found the headers inconsistent.
  EXPECT_EQ(std::string::npos, out.find("warning")) << out;
  EXPECT_NE(std::string::npos, out.find(size == 32 ? "ELF32" : "ELF64")) << out;
  EXPECT_NE(std::string::npos,
            out.find(big_endian ? "big endian" : "little endian")) << out;
  EXPECT_NE(std::string::npos, out.find("EXEC (Executable file)")) << out;
  EXPECT_NE(std::string::npos, out.find("Entry point address:               0x10004")) << out;
  EXPECT_NE(std::string::npos, out.find("Number of program headers:         2")) << out;
  EXPECT_NE(std::string::npos, out.find("Number of section headers:         3")) << out;
  EXPECT_NE(std::string::npos, out.find("Section header string table index: 2")) << out;
  EXPECT_NE(std::string::npos, out.find(".data")) << out;
  EXPECT_NE(std::string::npos, out.find(".shstrtab")) << out;
  EXPECT_NE(std::string::npos, out.find("LOAD")) << out;
  EXPECT_NE(std::string::npos, out.find("GNU_STACK")) << out;
  // PF_R plus the added PF_W, and the raised 0x1000 alignment.
  EXPECT_NE(std::string::npos, out.find("RW  0x1000")) << out;
  // The section-to-segment mapping puts .data in segment 00, the PT_LOAD.
  EXPECT_NE(std::string::npos, out.find("00     .data")) << out;
}

TEST(Headers_test, small_output_reads_back_in_every_class)
{
  output_test::link_options();
  // All four variants share one directory but use different file names.
  std::string dir = output_test::scratch_dir();
  check_small_output<32, false>(dir);
  check_small_output<32, true>(dir);
  check_small_output<64, false>(dir);
  check_small_output<64, true>(dir);
  output_test::run_command("rm -rf '" + dir + "'");
}

TEST(Headers_test, extended_numbering)
{
  EXPECT_EQ(0xfeff, elf_shnum_field(0xfeff));
  // A count of 0xff00 or more does not fit in e_shnum, so it is written as 0 and kept in the null
  // header's sh_size.
  EXPECT_EQ(0, elf_shnum_field(0xff00));
  // A string table index of 0xff00 or more becomes 0xffff, with the real index in the null
  // header's sh_link.
  EXPECT_EQ(0xffff, elf_shstrndx_field(0xff00));
  EXPECT_EQ(0xfeff, elf_shstrndx_field(0xfeff));
  // 65535 segments become 0xffff in e_phnum, with the real count in sh_info.
  EXPECT_EQ(0xffff, elf_phnum_field(65535));
  EXPECT_EQ(65534, elf_phnum_field(65534));

  // 40 bytes is one 32-bit section header.
  unsigned char null[40];
  write_null_section_header<32, false>(null, 0xff00, 0xff00, 65535);
  // h reads the same buffer, so it also sees the second write below.
  elf::Shdr<32, false> h(null);
  EXPECT_EQ(0xff00u, h.get_sh_size());
  EXPECT_EQ(0xff00u, h.get_sh_link());
  EXPECT_EQ(65535u, h.get_sh_info());
  // With no field overflowing, all three stay zero.
  write_null_section_header<32, false>(null, 0xfeff, 3, 65534);
  EXPECT_EQ(0u, h.get_sh_size());
  EXPECT_EQ(0u, h.get_sh_link());
  EXPECT_EQ(0u, h.get_sh_info());
}

// An empty non-load segment is all zero; p_align never drops below the
// segment's minimum.
TEST(Segment_test, extents)
{
  output_test::link_options();
  Program_segment empty(4 /* PT_NOTE */, elf::PF_R);
  empty.set_offset(0);
  EXPECT_EQ(0u, empty.vaddr());
  EXPECT_EQ(0, empty.offset());
  EXPECT_EQ(0u, empty.filesz());
  EXPECT_EQ(0u, empty.memsz());

  Program_segment tls(elf::PT_TLS, elf::PF_R | elf::PF_W);
  // A PT_TLS segment reports only PF_R, both as built and after PF_W sections are added.
  EXPECT_EQ(elf::PF_R, tls.flags());
  Output_section tdata(".tdata", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_TLS);
  Output_section tbss(".tbss", elf::SHT_NOBITS, elf::SHF_ALLOC | elf::SHF_TLS);
  tdata.append_section_data(new Output_data_const(std::string(12, 'x'), 8));
  tbss.set_addralign(16);
  // tbss has no file bytes; its memory size of 20 is set directly.
  tbss.set_current_data_size_for_child(20);
  tls.add_output_section_to_nonload(&tdata, elf::PF_W);
  tls.add_output_section_to_nonload(&tbss, elf::PF_W);
  EXPECT_EQ(elf::PF_R, tls.flags());
  tdata.assign_address_and_offset(0x20000, 0x2000);
  // tbss starts 16 bytes in and ends at 0x20010 + 20 = 0x20024.
  tbss.assign_address_and_offset(0x20010, 0x2010);
  tls.set_offset(0);
  EXPECT_EQ(0x20000u, tls.vaddr());
  // Only tdata's 12 bytes come from the file.
  EXPECT_EQ(12u, tls.filesz());
  EXPECT_EQ(0x30u, tls.memsz()); // 0x24 rounded up to the 16-byte alignment
  // The largest alignment among the members.
  EXPECT_EQ(16u, tls.p_align());
  tls.raise_minimum_alignment(64);
  EXPECT_EQ(64u, tls.p_align());
  // A section may be added to a segment only once.
  EXPECT_DEATH(tls.add_output_section_to_nonload(&tdata, 0),
               "internal error in add_output_section_to_nonload");
}

} // namespace
