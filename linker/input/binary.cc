/*
 * Turns a raw file given as binary input into an in-memory ELF relocatable object for the link's
 * target. The object has a .data section holding the file's bytes and three global symbols,
 * _start, _end and _size, named from the path. Binary_input_converter opens the file, picks the
 * 32/64-bit and byte-order instance of build_binary_image and then hands the buffer out through
 * take_image. Input_file::open_as_binary opens its File_read on that buffer as if it had been read
 * from disk. The image is laid out as the ELF header, five section headers, the data padded to a
 * word, four symbols, the symbol names and the section names.
 */
#include "linker/input/binary.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "elf/elf.h"
#include "linker/core/errors.h"
#include "linker/core/fileread.h"
#include "linker/core/inputfile.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/reloc/target-select.h"
#include "linker/reloc/target.h"

namespace quarn
{

namespace
{

// A string table in the order names were added, with the empty name at
// offset 0; the layout a string pool without suffix merging gives.
class Name_table
{
 public:
  // The table starts with one NUL so that offset 0 is the empty name, which the null section
  // header and the null symbol use.
  Name_table() : bytes_(1, '\0') {}

  uint32_t add(const std::string& name)
  {
    // The new name's offset is the current size; for example, a fresh table has size 1,
    // add(".data") returns 1 and leaves size 7, and the next add returns 7.
    uint32_t offset = static_cast<uint32_t>(this->bytes_.size());
    this->bytes_.insert(this->bytes_.end(), name.begin(), name.end());
    this->bytes_.push_back('\0');
    return offset;
  }

  size_t size() const { return this->bytes_.size(); }
  const char* data() const { return this->bytes_.data(); }

 private:
  std::vector<char> bytes_;
};

template<int size, bool big_endian>
unsigned char*
put_section_header(unsigned char* p, uint32_t name, uint32_t type, uint64_t flags,
                   uint64_t offset, uint64_t sh_size, uint32_t link, uint32_t info,
                   uint64_t addralign, uint64_t entsize)
{
  elf::Shdr_write<size, big_endian> shdr(p);
  shdr.put_sh_name(name);
  shdr.put_sh_type(type);
  shdr.put_sh_flags(flags);
  shdr.put_sh_addr(0);
  shdr.put_sh_offset(offset);
  shdr.put_sh_size(sh_size);
  shdr.put_sh_link(link);
  shdr.put_sh_info(info);
  shdr.put_sh_addralign(addralign);
  shdr.put_sh_entsize(entsize);
  return p + elf::Elf_sizes<size>::shdr_size;
}

template<int size, bool big_endian>
unsigned char*
put_symbol(unsigned char* p, uint32_t name, uint64_t value, uint64_t sym_size, uint16_t shndx,
           bool named)
{
  elf::Sym_write<size, big_endian> sym(p);
  sym.put_st_name(name);
  sym.put_st_value(value);
  sym.put_st_size(sym_size);
  // Only the null symbol is unnamed and gets st_info 0; the named ones are global so that other
  // objects can resolve against them.
  sym.put_st_info(named ? elf::elf_st_info(elf::STB_GLOBAL, elf::STT_NOTYPE) : 0);
  sym.put_st_other(0);
  sym.put_st_shndx(shndx);
  return p + elf::Elf_sizes<size>::sym_size;
}

} // namespace

std::string
binary_symbol_stem(const std::string& path)
{
  std::string stem("_binary_");
  for (char c : path)
    {
      // Only ASCII letters and digits are kept and every other byte becomes '_'; for example,
      // "img/a.png" gives "_binary_img_a_png".
      bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      stem += keep ? c : '_';
    }
  return stem;
}

template<int size, bool big_endian>
unsigned char*
build_binary_image(int machine, const std::string& path, const unsigned char* data,
                   uint64_t file_size, uint64_t* image_size)
{
  const uint64_t word = size / 8;
  const uint64_t ehdr_size = elf::Elf_sizes<size>::ehdr_size;
  const uint64_t shdr_size = elf::Elf_sizes<size>::shdr_size;
  const uint64_t sym_size = elf::Elf_sizes<size>::sym_size;
  // Rounds up to a multiple of the word size, which is a power of two; for example, with size 64
  // and file_size 5, (5 + 7) & ~7 = 8. This keeps the symbol table aligned to its sh_addralign of
  // one word.
  const uint64_t aligned_size = (file_size + word - 1) & ~(word - 1);

  std::string stem = binary_symbol_stem(path);
  Name_table symnames;
  uint32_t start_name = symnames.add(stem + "_start");
  uint32_t end_name = symnames.add(stem + "_end");
  uint32_t size_name = symnames.add(stem + "_size");
  Name_table secnames;
  uint32_t data_name = secnames.add(".data");
  uint32_t symtab_name = secnames.add(".symtab");
  uint32_t strtab_name = secnames.add(".strtab");
  uint32_t shstrtab_name = secnames.add(".shstrtab");

  // The section headers start right after the ELF header (e_shoff is ehdr_size), and the data
  // follows the five headers. The symbol table holds the null symbol plus three named ones.
  const uint64_t data_offset = ehdr_size + 5 * shdr_size;
  const uint64_t symtab_offset = data_offset + aligned_size;
  const uint64_t strtab_offset = symtab_offset + 4 * sym_size;
  const uint64_t shstrtab_offset = strtab_offset + symnames.size();
  const uint64_t total = shstrtab_offset + secnames.size();

  unsigned char* image = new unsigned char[total];
  unsigned char* p = image;

  elf::Ehdr_write<size, big_endian> ehdr(p);
  unsigned char ident[elf::EI_NIDENT];
  elf::write_elf_ident<size, big_endian>(ident);
  ehdr.put_e_ident(ident);
  ehdr.put_e_type(elf::ET_REL);
  ehdr.put_e_machine(static_cast<elf::Elf_Half>(machine));
  ehdr.put_e_version(elf::EV_CURRENT);
  ehdr.put_e_entry(0);
  ehdr.put_e_phoff(0);
  ehdr.put_e_shoff(ehdr_size);
  ehdr.put_e_flags(0);
  ehdr.put_e_ehsize(ehdr_size);
  ehdr.put_e_phentsize(0);
  ehdr.put_e_phnum(0);
  ehdr.put_e_shentsize(shdr_size);
  ehdr.put_e_shnum(5);
  // Index 4 is .shstrtab, the fifth header written below.
  ehdr.put_e_shstrndx(4);
  p += ehdr_size;

  p = put_section_header<size, big_endian>(p, 0, elf::SHT_NULL, 0, 0, 0, 0, 0, 0, 0);
  p = put_section_header<size, big_endian>(p, data_name, elf::SHT_PROGBITS,
                                           elf::SHF_ALLOC | elf::SHF_WRITE, data_offset,
                                           file_size, 0, 0, 1, 0);
  // sh_link 3 is the index of .strtab; sh_info 1 is the index of the first non-local symbol, since
  // only the null symbol is local.
  p = put_section_header<size, big_endian>(p, symtab_name, elf::SHT_SYMTAB, 0, symtab_offset,
                                           4 * sym_size, 3, 1, word, sym_size);
  p = put_section_header<size, big_endian>(p, strtab_name, elf::SHT_STRTAB, 0, strtab_offset,
                                           symnames.size(), 0, 0, 1, 0);
  p = put_section_header<size, big_endian>(p, shstrtab_name, elf::SHT_STRTAB, 0,
                                           shstrtab_offset, secnames.size(), 0, 0, 1, 0);

  // An empty file has null data and aligned_size 0, so nothing is copied and the symbol table
  // starts right after the headers.
  if (file_size > 0)
    {
      std::memcpy(p, data, file_size);
      p += file_size;
      std::memset(p, 0, aligned_size - file_size);
      p += aligned_size - file_size;
    }

  p = put_symbol<size, big_endian>(p, 0, 0, 0, 0, false);
  // _start is at 0 in section 1 and spans the file, _end sits at file_size in section 1, and _size
  // is absolute with value file_size, so its address is the file's length.
  p = put_symbol<size, big_endian>(p, start_name, 0, file_size, 1, true);
  p = put_symbol<size, big_endian>(p, end_name, file_size, 0, 1, true);
  p = put_symbol<size, big_endian>(p, size_name, file_size, 0, elf::SHN_ABS, true);

  std::memcpy(p, symnames.data(), symnames.size());
  p += symnames.size();
  std::memcpy(p, secnames.data(), secnames.size());
  p += secnames.size();

  // Checks that the offsets computed above match the bytes actually written.
  if (static_cast<uint64_t>(p - image) != total)
    quarn_unreachable();
  *image_size = total;
  return image;
}

template unsigned char* build_binary_image<32, false>(int, const std::string&,
                                                      const unsigned char*, uint64_t,
                                                      uint64_t*);
template unsigned char* build_binary_image<32, true>(int, const std::string&,
                                                     const unsigned char*, uint64_t, uint64_t*);
template unsigned char* build_binary_image<64, false>(int, const std::string&,
                                                      const unsigned char*, uint64_t,
                                                      uint64_t*);
template unsigned char* build_binary_image<64, true>(int, const std::string&,
                                                     const unsigned char*, uint64_t, uint64_t*);

Binary_input_converter::Binary_input_converter(int machine, int size, bool big_endian,
                                               const std::string& filename)
  : machine_(machine), size_(size), big_endian_(big_endian), filename_(filename),
    image_(nullptr), image_size_(0)
{}

Binary_input_converter::~Binary_input_converter()
{
  delete[] this->image_;
}

bool
Binary_input_converter::convert(const Task* task)
{
  // Only element sizes 32 and 64 are handled.
  if (this->size_ == 32)
    return (this->big_endian_ ? this->sized_convert<32, true>(task)
                              : this->sized_convert<32, false>(task));
  if (this->size_ == 64)
    return (this->big_endian_ ? this->sized_convert<64, true>(task)
                              : this->sized_convert<64, false>(task));
  quarn_unreachable();
}

template<int size, bool big_endian>
bool
Binary_input_converter::sized_convert(const Task* task)
{
  File_read file;
  if (!file.open(task, this->filename_))
    {
      report_error(_("cannot open %s: %s:"), this->filename_.c_str(), strerror(errno));
      return false;
    }
  uint64_t file_size = file.filesize();
  const unsigned char* data = nullptr;
  // An empty file is not viewed, so data stays null.
  if (file_size > 0)
    data = file.view_bytes(0, 0, file_size, false, false);
  this->image_ = build_binary_image<size, big_endian>(this->machine_, this->filename_, data,
                                                      file_size, &this->image_size_);
  // The image holds its own copy of the bytes, so the file's lock can be released once the image
  // is built.
  file.unlock_file(task);
  return true;
}

// Passes ownership of the buffer to the caller, and the destructor no longer frees it. Before a
// successful convert, this returns null with size 0.
const unsigned char*
Binary_input_converter::take_image(off_t* image_size)
{
  const unsigned char* image = this->image_;
  this->image_ = nullptr;
  *image_size = static_cast<off_t>(this->image_size_);
  return image;
}

// The input-file side: a --format binary input opens as the ELF image
// converted for the link's target.
bool
Input_file::open_as_binary(const Task* task, const std::string& path)
{
  // Makes sure a target is set before its machine code, size and byte order are read.
  parameters_force_valid_target();
  const Target& target = link_parameters->target();
  Binary_input_converter converter(target.machine_code(), target.get_size(),
                                   target.is_big_endian(), path);
  if (!converter.convert(task))
    return false;

  off_t image_size;
  const unsigned char* image = converter.take_image(&image_size);
  // The image now belongs to this call rather than to the converter, so the converter's destructor
  // will not free it.
  return this->file_.open(task, path, image, image_size);
}

} // namespace quarn
