// Shared-object inputs: their dynamic symbols with versions, DT_SONAME and
// DT_NEEDED. Also the builders of the output's dynamic hash tables (.hash
// and .gnu.hash), which renumber the dynamic symbols they are given.
#ifndef QUARN_LINKER_INPUT_DYNOBJ_H
#define QUARN_LINKER_INPUT_DYNOBJ_H

#include <memory>
#include <string>
#include <vector>

#include "linker/input/object.h"

namespace quarn
{

class Global_symbol;

class Dynobj : public Object
{
 public:
  Dynobj(const std::string& name, Input_file* input_file, off_t offset = 0);

  // The name other objects use for this one: DT_SONAME when it has one,
  // else a name derived from the file name.
  const char* soname() const { return this->soname_.c_str(); }
  void set_soname(const std::string& soname) { this->soname_ = soname; }

  // The DT_NEEDED values, in the order of the dynamic section.
  const std::vector<std::string>& needed() const { return this->needed_; }

  // Set once by the needed-library check.
  void set_has_unknown_needed_entries(bool value);
  bool has_unknown_needed_entries() const;

  Dynobj* as_dynobj() override { return this; }

  int elfsize() const override;
  bool is_big_endian() const override;

  // The .hash contents for the global dynamic symbols DYNSYMS, which follow
  // LOCAL_DYNSYM_COUNT leading entries. The caller owns *PPHASH (new[]).
  static void create_elf_hash_table(const std::vector<Global_symbol*>& dynsyms,
                                    unsigned int local_dynsym_count, unsigned char** pphash,
                                    unsigned int* phashlen);

  // The .gnu.hash contents; gives every symbol of DYNSYMS its final
  // dynamic-symbol index.
  static void create_gnu_hash_table(const std::vector<Global_symbol*>& dynsyms,
                                    unsigned int local_dynsym_count, unsigned char** pphash,
                                    unsigned int* phashlen);

  // The table layouts with the shape given explicitly: hash codes and
  // dynamic-symbol indexes in list order, ENTRY_SIZE 4 or 8 bytes (.hash);
  // the address size picks the .gnu.hash form. EMPTY_FRACTION is the
  // --hash-bucket-empty-fraction value.
  template<bool big_endian>
  static void sized_create_elf_hash_table(const std::vector<uint32_t>& hashcodes,
                                          const std::vector<unsigned int>& dynsym_indexes,
                                          unsigned int nchain, unsigned int entry_size,
                                          double empty_fraction, unsigned char** pphash,
                                          unsigned int* phashlen);
  // HASHCODES are of the hashed symbols; their new indexes (from SYMNDX)
  // come back in *NEW_INDEXES, in list order.
  template<int size, bool big_endian>
  static void sized_create_gnu_hash_table(const std::vector<uint32_t>& hashcodes,
                                          unsigned int symndx, double empty_fraction,
                                          std::vector<unsigned int>* new_indexes,
                                          unsigned char** pphash, unsigned int* phashlen);

 protected:
  void add_needed(const char* name) { this->needed_.push_back(name); }

 private:
  std::string soname_;
  std::vector<std::string> needed_;
  // 0 unset, 1 has unknown needed entries, 2 has none.
  int unknown_needed_;
};

template<int size, bool big_endian>
class Sized_dynobj : public Dynobj
{
 public:
  typedef Elf_file_reader<size, big_endian, Object> Reader;
  static const int sym_size = elf::Elf_sizes<size>::sym_size;
  static const int shdr_size = elf::Elf_sizes<size>::shdr_size;

  Sized_dynobj(const std::string& name, Input_file* input_file, off_t offset,
               const elf::Ehdr<size, big_endian>& ehdr);

  // Reads the section counts.
  void initial_setup();

  Reader* elf_file() { return &this->elf_file_; }

  // The section of the dynamic symbols, -1U when none.
  unsigned int dynsym_shndx() const { return this->dynsym_shndx_; }
  size_t defined_count() const { return this->defined_count_; }

  // The common reading; backends that read more call it first.
  void base_read_symbols(Read_symbols_views* sd);

 protected:
  void do_read_symbols(Read_symbols_views* sd) override { this->base_read_symbols(sd); }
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
  const std::vector<Global_symbol*>* do_get_global_symbols() const override
  { return this->symbols_.get(); }

 private:
  // A held view of a version section (or nothing for index -1U), with its
  // size and sh_info.
  void read_dynsym_section(const unsigned char* pshdrs, unsigned int shndx, uint32_t type,
                           unsigned int link, File_view** view, uint64_t* view_size,
                           unsigned int* view_info);

  // DT_NEEDED and DT_SONAME of the dynamic section.
  void read_dynamic(const unsigned char* pshdrs, unsigned int dynamic_shndx,
                    unsigned int strtab_shndx, const unsigned char* strtab,
                    uint64_t strtab_size);

  Reader elf_file_;
  unsigned int dynsym_shndx_;
  std::unique_ptr<std::vector<Global_symbol*>> symbols_;
  size_t defined_count_;
};

} // namespace quarn

#endif // QUARN_LINKER_INPUT_DYNOBJ_H
