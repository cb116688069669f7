/*
 * Writes tiny 32-bit little-endian ARM ELF files to disk, opens them as relocatable or shared
 * objects, and feeds hand-built symbols into a Global_symbol_table. Link's constructor installs
 * global diagnostics and options parsed from a word list and creates the table. relobj and dynobj
 * write a file named after the object and open it. add turns Sym values into 16-byte ELF32 symbol
 * entries and a name table, then passes them to add_from_relobj or add_from_dynobj.
 * add_real_object reads the symbols of an object file that compile built with clang instead.
 */
#include "tests/linker/symbols/symbols_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "linker/core/errors.h"
#include "linker/core/inputfile.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/workqueue.h"
#include "linker/output/output.h"

namespace symbols_test
{

using namespace quarn;

namespace
{

// Holds the input files while they are read.
class Holder_task : public Task
{
 public:
  // No blocking token, no locks and an empty execute. The holder only serves as the task argument
  // to the file open.
  Task_token* blocking_token() override { return nullptr; }
  void claim_locks(Task_lock_set*) override {}
  void execute(Workqueue*) override {}
  std::string task_name() const override { return "holder"; }
};

// One holder is shared by every open_object call.
Holder_task holder;

// Stores v little-endian at byte at. The string must already be long enough, since operator[] does
// no bounds check.
void
put16(std::string* s, size_t at, uint16_t v)
{
  (*s)[at] = static_cast<char>(v & 0xff);
  (*s)[at + 1] = static_cast<char>(v >> 8);
}

void
put32(std::string* s, size_t at, uint32_t v)
{
  // Little-endian, low byte first. The same size rule as put16 applies.
  for (int i = 0; i < 4; ++i)
    (*s)[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// A 32-bit little-endian ARM file of TYPE with SECTIONS four-byte
// progbits sections and a section-name table.
std::string
tiny_elf(uint16_t type, unsigned int sections)
{
  // The names table starts with a NUL so offset 0 is the empty name. With two sections it is
  // "\0.s1\0.s2\0.shstrtab\0", where .s1 is at 1, .s2 at 5 and .shstrtab at 9.
  std::string names(1, '\0');
  std::vector<uint32_t> name_offsets;
  for (unsigned int i = 1; i <= sections; ++i)
    {
      name_offsets.push_back(static_cast<uint32_t>(names.size()));
      names += ".s" + std::to_string(i);
      names += '\0';
    }
  uint32_t shstrtab_name = static_cast<uint32_t>(names.size());
  names += ".shstrtab";
  names += '\0';

  // 52 zero bytes reserve the ELF32 file header, which is filled in last. Each section's 4 zero
  // data bytes follow it.
  std::string image(52, '\0');
  size_t data_offset = image.size();
  image += std::string(4 * sections, '\0');
  size_t names_offset = image.size();
  image += names;
  // Pads to 4 so the section header table starts aligned.
  while (image.size() % 4 != 0)
    image += '\0';
  size_t shoff = image.size();
  // The null section, the progbits sections and .shstrtab, each with a 40-byte header.
  unsigned int shnum = sections + 2;
  image += std::string(40 * shnum, '\0');
  for (unsigned int i = 1; i <= sections; ++i)
    {
      // Section i gets sh_name, type, flags, an address of 0x1000·i, a file offset into the data
      // area, size 4, and alignment 4 at +32.
      size_t h = shoff + 40 * i;
      put32(&image, h, name_offsets[i - 1]);
      put32(&image, h + 4, elf::SHT_PROGBITS);
      put32(&image, h + 8, elf::SHF_ALLOC);
      put32(&image, h + 12, 0x1000 * i);
      put32(&image, h + 16, static_cast<uint32_t>(data_offset + 4 * (i - 1)));
      put32(&image, h + 20, 4);
      put32(&image, h + 32, 4);
    }
  // .shstrtab is last, at index sections + 1, with alignment 1 and no address.
  size_t h = shoff + 40 * (sections + 1);
  put32(&image, h, shstrtab_name);
  put32(&image, h + 4, elf::SHT_STRTAB);
  put32(&image, h + 16, static_cast<uint32_t>(names_offset));
  put32(&image, h + 20, static_cast<uint32_t>(names.size()));
  put32(&image, h + 32, 1);

  // The ELF magic, then class 32-bit, little-endian data and version 1. The rest of e_ident stays
  // zero.
  const unsigned char ident[16] = { 0x7f, 'E', 'L', 'F', 1, 1, 1 };
  image.replace(0, 16, reinterpret_cast<const char*>(ident), 16);
  // The header fields are e_type, e_machine, e_version, e_shoff and e_flags, then e_ehsize,
  // e_shentsize, e_shnum and e_shstrndx. e_phoff stays zero, so the file has no program headers.
  put16(&image, 16, type);
  put16(&image, 18, elf::EM_ARM);
  put32(&image, 20, 1);
  put32(&image, 32, static_cast<uint32_t>(shoff));
  put32(&image, 36, 0x05000400);
  put16(&image, 40, 52);
  put16(&image, 46, 40);
  put16(&image, 48, static_cast<uint16_t>(shnum));
  put16(&image, 50, static_cast<uint16_t>(sections + 1));
  return image;
}

// Failures exit with 3, 4 or 5, so a child's status shows whether opening, ELF detection or object
// creation failed.
Object*
open_object(const std::string& path, bool just_symbols, bool as_needed)
{
  Positional_options positional;
  positional.set_as_needed(as_needed);
  // A plain input that carries just_symbols and, through the positional options, as_needed.
  Input_file_spec* spec = new Input_file_spec(path.c_str(), Input_file_spec::INPUT_FILE_PLAIN,
                                              "", just_symbols, positional);
  Input_file* input_file = new Input_file(spec);
  if (!input_file->file().open(&holder, path))
    {
      fprintf(stderr, "cannot open %s\n", path.c_str());
      exit(3);
    }
  const unsigned char* p;
  int n;
  if (!is_elf_input(input_file, 0, &p, &n))
    exit(4);
  Object* object = make_elf_object(path, input_file, 0, p, n, nullptr);
  if (object == nullptr)
    exit(5);
  return object;
}

Output_section*
kept_section()
{
  // Created on the first call and shared by every object.
  static Output_section* section = new Output_section(".kept", elf::SHT_PROGBITS,
                                                      elf::SHF_ALLOC);
  return section;
}

void
keep_sections(Relobj* relobj, const std::vector<unsigned int>& discarded)
{
  // Every input section maps to the kept section except index 0 and the listed discarded ones,
  // which map to null.
  std::vector<Output_section*>& sections = relobj->output_sections();
  sections.assign(relobj->shnum(), kept_section());
  sections[0] = nullptr;
  for (unsigned int shndx : discarded)
    sections[shndx] = nullptr;
}

} // namespace

Sym
defined(const std::string& name, uint32_t value, unsigned char binding, unsigned char type,
        uint16_t shndx)
{
  // Fields not set here keep the Sym defaults.
  Sym s;
  s.name = name;
  s.value = value;
  s.binding = binding;
  s.type = type;
  s.shndx = shndx;
  return s;
}

Sym
undefined(const std::string& name, unsigned char binding)
{
  Sym s;
  s.name = name;
  s.binding = binding;
  return s;
}

Sym
common(const std::string& name, uint32_t size, uint32_t align, unsigned char binding)
{
  Sym s;
  s.name = name;
  // As in ELF commons, the value holds the alignment and the size holds the size, in SHN_COMMON.
  s.value = align;
  s.size = size;
  s.binding = binding;
  s.type = elf::STT_OBJECT;
  s.shndx = elf::SHN_COMMON;
  return s;
}

Symbol_block
encode(const std::vector<Sym>& syms)
{
  Symbol_block block;
  // The leading NUL makes offset 0 the empty name, so each real name starts at 1 or later.
  block.names.assign(1, '\0');
  for (const Sym& s : syms)
    {
      uint32_t name = static_cast<uint32_t>(block.names.size());
      block.names += s.name;
      block.names += '\0';
      unsigned char bytes[16];
      // Writes one Elf32_Sym in little-endian order. st_name is the name's offset in block.names.
      elf::Sym_write<32, false> w(bytes);
      w.put_st_name(name);
      w.put_st_value(s.value);
      w.put_st_size(s.size);
      w.put_st_info(s.binding, s.type);
      w.put_st_other(s.visibility, 0);
      w.put_st_shndx(s.shndx);
      block.syms.append(reinterpret_cast<const char*>(bytes), 16);
    }
  return block;
}

Link::Link(std::vector<const char*> words)
{
  set_link_errors(new Diagnostics("quarn"));
  Link_command_line* cmdline = new Link_command_line;
  // An input file is appended before the words are parsed. prepare_lookup runs before the table is
  // built with the version script.
  words.push_back("x.o");
  cmdline->parse_command_line(static_cast<int>(words.size()), words.data());
  set_link_options(&cmdline->options());
  this->version_script_.prepare_lookup();
  this->symtab_ = new Global_symbol_table(1024, this->version_script_);
}

Sized_relobj_file<32, false>*
Link::relobj(const std::string& name, unsigned int sections, bool just_symbols,
             std::vector<unsigned int> discarded)
{
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before open_object reads it. An earlier file of the same name is overwritten.
  std::ofstream(name, std::ios::binary) << tiny_elf(elf::ET_REL, sections);
  auto* relobj
    = static_cast<Sized_relobj_file<32, false>*>(open_object(name, just_symbols, false));
  keep_sections(relobj, discarded);
  return relobj;
}

Sized_dynobj<32, false>*
Link::dynobj(const std::string& name, bool just_symbols)
{
  std::ofstream(name, std::ios::binary) << tiny_elf(elf::ET_DYN, 3);
  return static_cast<Sized_dynobj<32, false>*>(open_object(name, just_symbols, false));
}

std::vector<Global_symbol*>
Link::add(Sized_relobj_file<32, false>* object, const std::vector<Sym>& syms, size_t* defined)
{
  Symbol_block block = encode(syms);
  // The table fills one pointer per symbol in order and reports the defined count through count.
  std::vector<Global_symbol*> pointers(syms.size());
  size_t count = 0;
  this->symtab_->add_from_relobj<32, false>(
      object, reinterpret_cast<const unsigned char*>(block.syms.data()), syms.size(), 1,
      block.names.data(), block.names.size(), &pointers, &count);
  if (defined != nullptr)
    *defined = count;
  return pointers;
}

std::vector<Global_symbol*>
Link::add(Sized_dynobj<32, false>* object, const std::vector<Sym>& syms,
          const std::vector<uint16_t>& versym, const std::vector<const char*>& version_map,
          size_t* defined)
{
  Symbol_block block = encode(syms);
  // Versym entries are packed two bytes each, low byte first. An empty vector passes a null
  // pointer to the table.
  std::string versym_bytes;
  for (uint16_t v : versym)
    {
      versym_bytes += static_cast<char>(v & 0xff);
      versym_bytes += static_cast<char>(v >> 8);
    }
  std::vector<Global_symbol*> pointers(syms.size());
  size_t count = 0;
  this->symtab_->add_from_dynobj<32, false>(
      object, reinterpret_cast<const unsigned char*>(block.syms.data()), syms.size(),
      block.names.data(), block.names.size(),
      versym.empty() ? nullptr : reinterpret_cast<const unsigned char*>(versym_bytes.data()),
      versym_bytes.size(), &version_map, &pointers, &count);
  if (defined != nullptr)
    *defined = count;
  return pointers;
}

uint32_t
value_of(const Global_symbol* sym)
{
  // The cast assumes the symbol belongs to the 32-bit table these helpers build.
  return static_cast<const Sized_symbol<32>*>(sym)->value();
}

uint32_t
size_of(const Global_symbol* sym)
{
  return static_cast<const Sized_symbol<32>*>(sym)->symsize();
}

bool
compile(const std::string& triple, const std::string& source_name, const std::string& source,
        const std::string& out, const std::string& flags)
{
  std::ofstream(source_name) << source;
  // stderr is merged into stdout. Only the exit status is checked, and true means clang returned
  // 0.
  std::string command = "clang --target=" + triple + " -c " + flags + " " + source_name
                        + " -o " + out + " 2>&1";
  return system(command.c_str()) == 0;
}

Sized_relobj_file<32, false>*
add_real_object(Global_symbol_table* symtab, const std::string& path)
{
  auto* relobj = static_cast<Sized_relobj_file<32, false>*>(open_object(path, false, false));
  Read_symbols_views sd;
  relobj->read_symbols(&sd);
  keep_sections(relobj, {});
  // Only the symbols after external_symbols_offset are added, 16 bytes per ELF32 entry. The
  // object's local symbol count is passed alongside.
  size_t count = (sd.symbols_size - sd.external_symbols_offset) / 16;
  std::vector<Global_symbol*>* pointers = new std::vector<Global_symbol*>(count);
  size_t defined = 0;
  symtab->add_from_relobj<32, false>(
      relobj, sd.symbols->data() + sd.external_symbols_offset, count,
      relobj->local_symbol_count(), reinterpret_cast<const char*>(sd.symbol_names->data()),
      sd.symbol_names_size, pointers, &defined);
  return relobj;
}

} // namespace symbols_test
