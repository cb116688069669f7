// Shared-object inputs. What exists so far is the object itself, its
// section accessors through the ELF reader and its initial setup; reading
// its dynamic symbols arrives with shared-object support.
#ifndef QUARN_LINKER_INPUT_DYNOBJ_H
#define QUARN_LINKER_INPUT_DYNOBJ_H

#include <string>

#include "linker/input/object.h"

namespace quarn
{

class Dynobj : public Object
{
 public:
  Dynobj(const std::string& name, Input_file* input_file, off_t offset = 0);

  // The name other objects use for this one: DT_SONAME when it has one,
  // else the file name.
  const char* soname() const { return this->soname_.c_str(); }
  void set_soname(const std::string& soname) { this->soname_ = soname; }

  Dynobj* as_dynobj() override { return this; }

  int elfsize() const override;
  bool is_big_endian() const override;

 private:
  std::string soname_;
};

template<int size, bool big_endian>
class Sized_dynobj : public Dynobj
{
 public:
  typedef Elf_file_reader<size, big_endian, Object> Reader;

  Sized_dynobj(const std::string& name, Input_file* input_file, off_t offset,
               const elf::Ehdr<size, big_endian>& ehdr);

  // Reads the section counts.
  void initial_setup();

  Reader* elf_file() { return &this->elf_file_; }

 protected:
  void do_read_symbols(Read_symbols_views* sd) override;
  void do_layout(Global_symbol_table*, Output_layout*, Read_symbols_views*) override;
  void do_add_symbols(Global_symbol_table*, Read_symbols_views*, Output_layout*) override;
  Member_need do_should_include_member(Global_symbol_table*, Output_layout*,
                                       Read_symbols_views*, std::string*) override;
  void do_visit_defined_globals(Read_symbols_views*,
                                Library_base::Symbol_visitor_base*) override;
  const unsigned char* do_section_contents(unsigned int shndx, uint64_t* plen,
                                           bool cache) override;
  uint64_t do_section_size(unsigned int shndx) override
  { return this->elf_file_.section_size(shndx); }
  std::string do_section_name(unsigned int shndx) override
  { return this->elf_file_.section_name(shndx); }
  uint64_t do_section_flags(unsigned int shndx) override
  { return this->elf_file_.section_flags(shndx); }
  uint64_t do_section_entsize(unsigned int shndx) override;
  uint64_t do_section_address(unsigned int shndx) override
  { return this->elf_file_.section_addr(shndx); }
  uint32_t do_section_type(unsigned int shndx) override
  { return this->elf_file_.section_type(shndx); }
  uint32_t do_section_link(unsigned int shndx) override
  { return this->elf_file_.section_link(shndx); }
  uint32_t do_section_info(unsigned int shndx) override
  { return this->elf_file_.section_info(shndx); }
  uint64_t do_section_addralign(unsigned int shndx) override
  { return this->elf_file_.section_addralign(shndx); }
  Symtab_xindex* do_initialize_xindex() override;
  void do_tally_global_symbols(size_t*, size_t*) const override;
  const std::vector<Global_symbol*>* do_get_global_symbols() const override;

 private:
  Reader elf_file_;
};

} // namespace quarn

#endif // QUARN_LINKER_INPUT_DYNOBJ_H
