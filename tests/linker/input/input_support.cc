/*
 * Builds small ELF images in memory for the input tests and patches or stores them. write_elf
 * picks the width and byte-order instance of write_sized, which puts the ELF header first, each
 * section's bytes at the next 8-byte boundary, a generated ".shstrtab" last, and the section
 * header table at the end. section_header_offset and the put helpers edit an image after it is
 * written, and sym32/sym64 build symbol entries in the two layouts. set_up_link installs
 * process-wide diagnostics and options and never frees them, so it belongs in a forked child.
 */
#include "tests/linker/input/input_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "elf/elf.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"

namespace input_test
{

namespace
{

template<int size, bool big_endian>
std::string
write_sized(const Elf_spec& spec)
{
  namespace elf = quarn::elf;
  const int ehdr_size = elf::Elf_sizes<size>::ehdr_size;
  const int shdr_size = elf::Elf_sizes<size>::shdr_size;
  std::vector<Section> sections;
  // Index 0 is the null section: its empty name maps to name offset 0, and its sh_offset is forced
  // to 0 further down.
  sections.push_back(Section{ "", 0, 0, "", 0, 0, 0, 0 });
  for (const Section& s : spec.sections)
    sections.push_back(s);
  // ".shstrtab" is always the last entry, which is what lets e_shstrndx be sections.size() - 1;
  // its data is filled in once every name is known.
  Section shstrtab{ ".shstrtab", elf::SHT_STRTAB, 0, "", 0, 0, 1, 0 };
  sections.push_back(shstrtab);

  // The table opens with a NUL so that offset 0 is the empty name; for example ".text" then gets
  // offset 1 and the next name 7.
  std::string names(1, '\0');
  std::vector<uint32_t> name_offsets;
  for (const Section& s : sections)
    {
      // Every empty name, not only the null section's, shares offset 0 instead of adding another
      // NUL.
      if (s.name.empty())
        {
          name_offsets.push_back(0);
          continue;
        }
      name_offsets.push_back(static_cast<uint32_t>(names.size()));
      names += s.name;
      names += '\0';
    }
  // Only the vector's copy gets the names; the local shstrtab object stays empty and is not used
  // again.
  sections.back().data = names;

  std::string image(ehdr_size, '\0');
  std::vector<uint64_t> offsets;
  for (const Section& s : sections)
    {
      // For a 32-bit file the 52-byte header pads to 56, so the first section's data starts at 56.
      while (image.size() % 8 != 0)
        image += '\0';
      offsets.push_back(image.size());
      // A SHT_NOBITS section takes an offset but adds no bytes, yet its sh_size below still
      // reports data.size().
      if (s.type != elf::SHT_NOBITS)
        image += s.data;
    }
  while (image.size() % 8 != 0)
    image += '\0';
  uint64_t shoff = image.size();
  image.resize(shoff + sections.size() * shdr_size);
  // The base pointer is taken only after the last resize, because resize may move the buffer that
  // the writers below address.
  unsigned char* base = reinterpret_cast<unsigned char*>(&image[0]);

  elf::Ehdr_write<size, big_endian> ehdr(base);
  unsigned char ident[elf::EI_NIDENT];
  elf::write_elf_ident<size, big_endian>(ident);
  ehdr.put_e_ident(ident);
  ehdr.put_e_type(spec.type);
  ehdr.put_e_machine(spec.machine);
  ehdr.put_e_version(1);
  ehdr.put_e_entry(0);
  ehdr.put_e_phoff(0);
  ehdr.put_e_shoff(shoff);
  ehdr.put_e_flags(0);
  ehdr.put_e_ehsize(ehdr_size);
  ehdr.put_e_phentsize(0);
  ehdr.put_e_phnum(0);
  ehdr.put_e_shentsize(shdr_size);
  ehdr.put_e_shnum(static_cast<uint16_t>(sections.size()));
  ehdr.put_e_shstrndx(static_cast<uint16_t>(sections.size() - 1));
  for (size_t i = 0; i < sections.size(); ++i)
    {
      const Section& s = sections[i];
      elf::Shdr_write<size, big_endian> shdr(base + shoff + i * shdr_size);
      shdr.put_sh_name(name_offsets[i]);
      shdr.put_sh_type(s.type);
      shdr.put_sh_flags(s.flags);
      shdr.put_sh_addr(0);
      shdr.put_sh_offset(i == 0 ? 0 : offsets[i]);
      shdr.put_sh_size(s.data.size());
      shdr.put_sh_link(s.link);
      shdr.put_sh_info(s.info);
      shdr.put_sh_addralign(s.addralign);
      shdr.put_sh_entsize(s.entsize);
    }
  return image;
}

} // namespace

std::string
write_elf(const Elf_spec& spec)
{
  if (spec.size == 32)
    return spec.big_endian ? write_sized<32, true>(spec) : write_sized<32, false>(spec);
  return spec.big_endian ? write_sized<64, true>(spec) : write_sized<64, false>(spec);
}

uint64_t
section_header_offset(const std::string& image, unsigned int shndx)
{
  const unsigned char* p = reinterpret_cast<const unsigned char*>(image.data());
  bool big = p[quarn::elf::EI_DATA] == quarn::elf::ELFDATA2MSB;
  // e_shoff sits at byte 32 of a 32-bit header and byte 40 of a 64-bit one, with 40- and 64-byte
  // section headers; for example shoff 0x100 and shndx 2 in a 32-bit file give 0x150.
  if (p[quarn::elf::EI_CLASS] == quarn::elf::ELFCLASS32)
    return quarn::elf::read_value<32>(p + 32, big) + shndx * 40ULL;
  return quarn::elf::read_value<64>(p + 40, big) + shndx * 64ULL;
}

void
put16(std::string* image, uint64_t offset, uint16_t v, bool big_endian)
{
  // There is no bounds check, so the caller must keep offset + 2 within the image; put32 and put64
  // need 4 and 8 bytes.
  quarn::elf::write_value<16>(reinterpret_cast<unsigned char*>(&(*image)[offset]), v, big_endian);
}

void
put32(std::string* image, uint64_t offset, uint32_t v, bool big_endian)
{
  quarn::elf::write_value<32>(reinterpret_cast<unsigned char*>(&(*image)[offset]), v, big_endian);
}

void
put64(std::string* image, uint64_t offset, uint64_t v, bool big_endian)
{
  quarn::elf::write_value<64>(reinterpret_cast<unsigned char*>(&(*image)[offset]), v, big_endian);
}

std::string
sym32(uint32_t name, uint32_t value, uint32_t size, unsigned char info, uint16_t shndx,
      bool big_endian)
{
  // Elf32_Sym order: name, value, size, info, then other (byte 13, left zero), then shndx.
  std::string s(16, '\0');
  put32(&s, 0, name, big_endian);
  put32(&s, 4, value, big_endian);
  put32(&s, 8, size, big_endian);
  s[12] = static_cast<char>(info);
  put16(&s, 14, shndx, big_endian);
  return s;
}

std::string
sym64(uint32_t name, uint64_t value, uint64_t size, unsigned char info, uint16_t shndx,
      bool big_endian)
{
  // Elf64_Sym puts info, other (byte 5, left zero) and shndx before the 8-byte value and size.
  std::string s(24, '\0');
  put32(&s, 0, name, big_endian);
  s[4] = static_cast<char>(info);
  put16(&s, 6, shndx, big_endian);
  put64(&s, 8, value, big_endian);
  put64(&s, 16, size, big_endian);
  return s;
}

void
write_file(const std::string& path, const std::string& bytes)
{
  std::ofstream out(path, std::ios::binary);
  // A stream that fails to open or write is not reported to the caller.
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string
read_file(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool
compile(const std::string& triple, const std::string& source_name, const std::string& source,
        const std::string& out, const std::string& flags)
{
  write_file(source_name, source);
  // The two paths are quoted for the shell, but FLAGS is not, so it can carry several options.
  // stderr is discarded and success means an exit status of 0.
  std::string cmd = "clang --target=" + triple + " -c " + flags + " '" + source_name + "' -o '"
                    + out + "' 2>/dev/null";
  return std::system(cmd.c_str()) == 0;
}

void
set_up_link(std::vector<const char*> words)
{
  // The options pointer refers into cmdline, so cmdline is allocated and kept alive for the rest
  // of the process.
  quarn::set_link_errors(new quarn::Diagnostics("quarn"));
  quarn::Link_command_line* cmdline = new quarn::Link_command_line;
  cmdline->parse_command_line(static_cast<int>(words.size()), words.data());
  quarn::set_link_options(&cmdline->options());
}

quarn::Input_file*
open_input(const std::string& path, const quarn::Task* task, bool just_symbols)
{
  // The path is used as given, with no library search, and null is returned when the file cannot
  // be opened.
  quarn::Input_file_spec* spec
    = new quarn::Input_file_spec(path.c_str(), quarn::Input_file_spec::INPUT_FILE_PLAIN, "",
                                 just_symbols, quarn::Positional_options());
  quarn::Input_file* input_file = new quarn::Input_file(spec);
  if (!input_file->file().open(task, path))
    return nullptr;
  return input_file;
}

} // namespace input_test
