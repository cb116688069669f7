// elf-object-writer DESCRIPTION OUTPUT: writes the ELF relocatable object a
// text description asks for, for shell tests. One directive per line, words
// separated by blanks, '#' starts a comment; numbers in C notation:
//
//   elf 32|64 little|big MACHINE [E_FLAGS]           (first directive)
//   section NAME TYPE FLAGS ALIGN [ENTSIZE]
//       TYPE: progbits, nobits, note, init_array, fini_array or a number;
//       FLAGS: letters of "awxMSTG" or "-"
//   data SECTION HEXBYTES...          appends bytes (blanks allowed)
//   zero SECTION COUNT                appends zero bytes (NOBITS: grows it)
//   symbol NAME BIND TYPE SECTION VALUE [SIZE [VISIBILITY]]
//       BIND: local, global, weak; TYPE: notype, object, func, section,
//       file, common, tls, ifunc; SECTION: a section name, undef, abs,
//       common; VISIBILITY: default, internal, hidden, protected
//   rela SECTION OFFSET SYMBOL TYPE ADDEND     (SYMBOL "-" is symbol 0,
//       "=N" the raw symbol index N, whether or not a symbol has it)
//   rel SECTION OFFSET SYMBOL TYPE
//
// A symbol of type section is named only in this description (so that
// relocations can refer to it); its string in the file is empty.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "elf/elf.h"
#include "elf_object_writer.h"

using quarn::testing::Elf_object_writer;
namespace elf = quarn::elf;

namespace {

[[noreturn]] void
die(int line, const std::string& msg)
{
  std::fprintf(stderr, "elf-object-writer: line %d: %s\n", line, msg.c_str());
  std::exit(1);
}

uint64_t
number(int line, const std::string& s)
{
  char* end;
  errno = 0;
  uint64_t v = s.size() > 0 && s[0] == '-'
                 ? static_cast<uint64_t>(std::strtoll(s.c_str(), &end, 0))
                 : std::strtoull(s.c_str(), &end, 0);
  if (s.empty() || *end != '\0' || errno != 0)
    die(line, "bad number '" + s + "'");
  return v;
}

unsigned int
keyword(int line, const std::string& s,
        const std::map<std::string, unsigned int>& table, bool numeric)
{
  auto p = table.find(s);
  if (p != table.end())
    return p->second;
  if (!numeric)
    die(line, "unknown word '" + s + "'");
  return static_cast<unsigned int>(number(line, s));
}

uint64_t
section_flags(int line, const std::string& s)
{
  if (s == "-")
    return 0;
  uint64_t flags = 0;
  for (char c : s)
    switch (c)
      {
      case 'a': flags |= elf::SHF_ALLOC; break;
      case 'w': flags |= elf::SHF_WRITE; break;
      case 'x': flags |= elf::SHF_EXECINSTR; break;
      case 'M': flags |= elf::SHF_MERGE; break;
      case 'S': flags |= elf::SHF_STRINGS; break;
      case 'T': flags |= elf::SHF_TLS; break;
      case 'G': flags |= elf::SHF_GROUP; break;
      default: die(line, std::string("unknown section flag '") + c + "'");
      }
  return flags;
}

std::vector<unsigned char>
hex_bytes(int line, const std::vector<std::string>& words, size_t first)
{
  std::string digits;
  for (size_t i = first; i < words.size(); ++i)
    digits += words[i];
  if (digits.size() % 2 != 0)
    die(line, "odd number of hex digits");
  std::vector<unsigned char> out;
  for (size_t i = 0; i < digits.size(); i += 2)
    {
      char* end;
      std::string byte = digits.substr(i, 2);
      unsigned long v = std::strtoul(byte.c_str(), &end, 16);
      if (*end != '\0')
        die(line, "bad hex digits '" + byte + "'");
      out.push_back(static_cast<unsigned char>(v));
    }
  return out;
}

} // namespace

int
main(int argc, char** argv)
{
  if (argc != 3)
    {
      std::fprintf(stderr, "usage: elf-object-writer DESCRIPTION OUTPUT\n");
      return 2;
    }
  std::ifstream in(argv[1]);
  if (!in)
    {
      std::fprintf(stderr, "elf-object-writer: cannot read %s\n", argv[1]);
      return 1;
    }

  static const std::map<std::string, unsigned int> section_types = {
    {"progbits", elf::SHT_PROGBITS}, {"nobits", elf::SHT_NOBITS},
    {"note", elf::SHT_NOTE}, {"init_array", elf::SHT_INIT_ARRAY},
    {"fini_array", elf::SHT_FINI_ARRAY}};
  static const std::map<std::string, unsigned int> binds = {
    {"local", elf::STB_LOCAL}, {"global", elf::STB_GLOBAL},
    {"weak", elf::STB_WEAK}};
  static const std::map<std::string, unsigned int> symbol_types = {
    {"notype", elf::STT_NOTYPE}, {"object", elf::STT_OBJECT},
    {"func", elf::STT_FUNC}, {"section", elf::STT_SECTION},
    {"file", elf::STT_FILE}, {"common", elf::STT_COMMON},
    {"tls", elf::STT_TLS}, {"ifunc", elf::STT_GNU_IFUNC}};
  static const std::map<std::string, unsigned int> visibilities = {
    {"default", elf::STV_DEFAULT}, {"internal", elf::STV_INTERNAL},
    {"hidden", elf::STV_HIDDEN}, {"protected", elf::STV_PROTECTED}};
  static const std::map<std::string, unsigned int> special_sections = {
    {"undef", elf::SHN_UNDEF}, {"abs", elf::SHN_ABS},
    {"common", elf::SHN_COMMON}};

  std::unique_ptr<Elf_object_writer> writer;
  std::map<std::string, unsigned int> sections;
  std::map<std::string, unsigned int> symbols;
  std::map<unsigned int, uint64_t> nobits_sizes;
  std::map<unsigned int, std::vector<unsigned char>> pending;

  auto section_of = [&](int line, const std::string& name) {
    auto p = sections.find(name);
    if (p == sections.end())
      die(line, "no section '" + name + "'");
    return p->second;
  };
  auto symbol_of = [&](int line, const std::string& name) {
    if (name == "-")
      return -1;
    if (name.size() > 1 && name[0] == '=')
      return Elf_object_writer::raw_symbol(
          static_cast<unsigned int>(number(line, name.substr(1))));
    auto p = symbols.find(name);
    if (p == symbols.end())
      die(line, "no symbol '" + name + "'");
    return static_cast<int>(p->second);
  };

  std::string text;
  int line = 0;
  while (std::getline(in, text))
    {
      ++line;
      size_t hash = text.find('#');
      if (hash != std::string::npos)
        text.erase(hash);
      std::istringstream ss(text);
      std::vector<std::string> w;
      for (std::string word; ss >> word;)
        w.push_back(word);
      if (w.empty())
        continue;
      const std::string& op = w[0];
      if (op == "elf")
        {
          if (writer || w.size() < 4 || w.size() > 5)
            die(line, "elf CLASS ENDIAN MACHINE [FLAGS], once, first");
          int size = static_cast<int>(number(line, w[1]));
          if (size != 32 && size != 64)
            die(line, "class must be 32 or 64");
          if (w[2] != "little" && w[2] != "big")
            die(line, "byte order must be little or big");
          writer.reset(new Elf_object_writer(
            size, w[2] == "big", static_cast<uint16_t>(number(line, w[3])),
            w.size() == 5 ? static_cast<uint32_t>(number(line, w[4])) : 0));
          continue;
        }
      if (!writer)
        die(line, "the first directive must be 'elf'");
      if (op == "section" && (w.size() == 5 || w.size() == 6))
        {
          if (sections.count(w[1]))
            die(line, "section '" + w[1] + "' twice");
          sections[w[1]] = writer->add_section(
            w[1], keyword(line, w[2], section_types, true),
            section_flags(line, w[3]), number(line, w[4]), {},
            w.size() == 6 ? number(line, w[5]) : 0);
        }
      else if (op == "data" && w.size() >= 2)
        {
          std::vector<unsigned char> bytes = hex_bytes(line, w, 2);
          unsigned int shndx = section_of(line, w[1]);
          pending[shndx].insert(pending[shndx].end(), bytes.begin(),
                                bytes.end());
        }
      else if (op == "zero" && w.size() == 3)
        {
          unsigned int shndx = section_of(line, w[1]);
          pending[shndx].resize(pending[shndx].size() + number(line, w[2]));
        }
      else if (op == "symbol" && w.size() >= 6 && w.size() <= 8)
        {
          if (symbols.count(w[1]))
            die(line, "symbol '" + w[1] + "' twice");
          unsigned int type = keyword(line, w[3], symbol_types, true);
          auto special = special_sections.find(w[4]);
          unsigned int shndx = special != special_sections.end()
                                 ? special->second
                                 : section_of(line, w[4]);
          symbols[w[1]] = writer->add_symbol(
            type == elf::STT_SECTION ? "" : w[1], number(line, w[5]),
            w.size() >= 7 ? number(line, w[6]) : 0,
            static_cast<unsigned char>(keyword(line, w[2], binds, true)),
            static_cast<unsigned char>(type), shndx,
            w.size() == 8 ? static_cast<unsigned char>(
                              keyword(line, w[7], visibilities, false))
                          : 0);
        }
      else if (op == "rela" && w.size() == 6)
        writer->add_rela(section_of(line, w[1]), number(line, w[2]),
                         symbol_of(line, w[3]),
                         static_cast<uint32_t>(number(line, w[4])),
                         static_cast<int64_t>(number(line, w[5])));
      else if (op == "rel" && w.size() == 5)
        writer->add_rel(section_of(line, w[1]), number(line, w[2]),
                        symbol_of(line, w[3]),
                        static_cast<uint32_t>(number(line, w[4])));
      else
        die(line, "cannot read directive '" + op + "' with " +
                    std::to_string(w.size() - 1) + " words");
    }
  if (!writer)
    die(line, "no 'elf' directive");

  // NOBITS sections take the size of their zeros; the others the bytes.
  for (auto& [shndx, bytes] : pending)
    writer->contents(shndx) = std::move(bytes);
  if (!writer->write(argv[2]))
    {
      std::perror(argv[2]);
      return 1;
    }
  return 0;
}
