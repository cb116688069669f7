// Fixtures for the input-reading tests: a small writer of ELF relocatable
// files, clang-built objects, and a process set up the way main sets it up
// (diagnostics, options), for use inside a forked child.
#ifndef QUARN_TESTS_LINKER_INPUT_INPUT_SUPPORT_H
#define QUARN_TESTS_LINKER_INPUT_INPUT_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "linker/core/inputfile.h"
#include "linker/core/workqueue.h"

namespace input_test
{

// One section of a written file; the writer adds the null section first
// and ".shstrtab" last.
struct Section
{
  std::string name;
  uint32_t type = 1;
  uint64_t flags = 0;
  std::string data;
  uint32_t link = 0;
  uint32_t info = 0;
  uint64_t addralign = 1;
  uint64_t entsize = 0;
};

struct Elf_spec
{
  int size = 32;
  bool big_endian = false;
  uint16_t machine = 40;
  uint16_t type = 1;
  std::vector<Section> sections;
};

// The file's bytes; the section-name table is the last section.
std::string write_elf(const Elf_spec& spec);

// The file offset of section header SHNDX of a written file.
uint64_t section_header_offset(const std::string& image, unsigned int shndx);

// Stores a value of the given width in the file's byte order.
void put16(std::string* image, uint64_t offset, uint16_t v, bool big_endian = false);
void put32(std::string* image, uint64_t offset, uint32_t v, bool big_endian = false);
void put64(std::string* image, uint64_t offset, uint64_t v, bool big_endian = false);

// Symbol table entry bytes (32-bit little-endian unless said otherwise).
std::string sym32(uint32_t name, uint32_t value, uint32_t size, unsigned char info,
                  uint16_t shndx, bool big_endian = false);
std::string sym64(uint32_t name, uint64_t value, uint64_t size, unsigned char info,
                  uint16_t shndx, bool big_endian = false);

// Writes BYTES to PATH.
void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);

// Compiles SOURCE (C or assembly, by the extension of SOURCE_NAME) for
// TRIPLE into OUT with clang; FLAGS are extra options. False on failure.
bool compile(const std::string& triple, const std::string& source_name, const std::string& source,
             const std::string& out, const std::string& flags = "");

// Sets up the diagnostics and the options of WORDS (the input file names
// included) as main does. Use only in a forked child.
void set_up_link(std::vector<const char*> words);

// A task that only serves as the holder of file locks.
class Holder_task : public quarn::Task
{
 public:
  quarn::Task_token* blocking_token() override { return nullptr; }
  void claim_locks(quarn::Task_lock_set*) override {}
  void execute(quarn::Workqueue*) override {}
  std::string task_name() const override { return "holder"; }
};

// An input file opened for TASK (held by it), not searched.
quarn::Input_file* open_input(const std::string& path, const quarn::Task* task,
                              bool just_symbols = false);

} // namespace input_test

#endif // QUARN_TESTS_LINKER_INPUT_INPUT_SUPPORT_H
