// Fixtures for the symbol-table tests: a link set up the way main sets it
// up (diagnostics, options, target), small ELF inputs written on the spot
// and made into real input objects, and symbol records built with the ELF
// layer's writers. Use only inside a forked child.
#ifndef QUARN_TESTS_LINKER_SYMBOLS_SYMBOLS_SUPPORT_H
#define QUARN_TESTS_LINKER_SYMBOLS_SYMBOLS_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "elf/elf.h"
#include "linker/input/dynobj.h"
#include "linker/input/object.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"

namespace symbols_test
{

// One global symbol entry to add.
struct Sym
{
  std::string name;
  uint32_t value = 0;
  uint32_t size = 0;
  unsigned char binding = quarn::elf::STB_GLOBAL;
  unsigned char type = quarn::elf::STT_NOTYPE;
  uint16_t shndx = 0;
  unsigned char visibility = quarn::elf::STV_DEFAULT;
};

// Convenience makers.
Sym defined(const std::string& name, uint32_t value = 0, unsigned char binding = 1,
            unsigned char type = 0, uint16_t shndx = 1);
Sym undefined(const std::string& name, unsigned char binding = 1);
Sym common(const std::string& name, uint32_t size, uint32_t align, unsigned char binding = 1);

// The symbol entries (16 bytes each) and their name table.
struct Symbol_block
{
  std::string syms;
  std::string names;
};
Symbol_block encode(const std::vector<Sym>& syms);

// A link in the current (forked) process: options of WORDS, the ARM target
// (selected by the first object made), an empty version script and the
// table.
class Link
{
 public:
  explicit Link(std::vector<const char*> words);

  quarn::Global_symbol_table& symtab() { return *this->symtab_; }

  // A 32-bit little-endian ARM relocatable object with SECTIONS ordinary
  // sections, all kept in the output unless listed in DISCARDED.
  quarn::Sized_relobj_file<32, false>* relobj(const std::string& name, unsigned int sections = 3,
                                              bool just_symbols = false,
                                              std::vector<unsigned int> discarded = {});

  // A shared object (for its dynamic flag; its symbols are handed over
  // directly).
  quarn::Sized_dynobj<32, false>* dynobj(const std::string& name, bool just_symbols = false);

  // Adds SYMS as the globals of OBJECT; returns the symbol pointers.
  std::vector<quarn::Global_symbol*> add(quarn::Sized_relobj_file<32, false>* object,
                                         const std::vector<Sym>& syms, size_t* defined = nullptr);
  std::vector<quarn::Global_symbol*> add(quarn::Sized_dynobj<32, false>* object,
                                         const std::vector<Sym>& syms,
                                         const std::vector<uint16_t>& versym = {},
                                         const std::vector<const char*>& version_map = {},
                                         size_t* defined = nullptr);

 private:
  quarn::Version_script version_script_;
  quarn::Global_symbol_table* symtab_;
};

// The symbol's value as a 32-bit symbol.
uint32_t value_of(const quarn::Global_symbol* sym);
uint32_t size_of(const quarn::Global_symbol* sym);

// Compiles SOURCE for TRIPLE into OUT with clang; false on failure.
bool compile(const std::string& triple, const std::string& source_name,
             const std::string& source, const std::string& out, const std::string& flags = "");

// Reads a real relocatable object with the input code and adds its globals
// with every section kept; returns the object.
quarn::Sized_relobj_file<32, false>* add_real_object(quarn::Global_symbol_table* symtab,
                                                     const std::string& path);

} // namespace symbols_test

#endif // QUARN_TESTS_LINKER_SYMBOLS_SYMBOLS_SUPPORT_H
