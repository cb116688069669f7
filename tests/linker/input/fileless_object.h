// A relocatable object with no file behind it, for tests that place its
// sections by hand: it reads nothing, has no local symbols, and its
// sections are empty .data sections unless a test's object says otherwise.
#ifndef QUARN_TESTS_LINKER_INPUT_FILELESS_OBJECT_H
#define QUARN_TESTS_LINKER_INPUT_FILELESS_OBJECT_H

#include <cstdint>
#include <string>
#include <vector>

#include "linker/input/object.h"

namespace input_test
{

// Every per-file hook of Sized_relobj is stubbed with a fixed answer. The only state is the
// placement made by set_unplaced_sections and place, and the global list from set_globals.
template<int size, bool big_endian>
class Fileless_object : public quarn::Sized_relobj<size, big_endian>
{
 public:
  typedef quarn::Sized_relobj<size, big_endian> Base;

  // No input file is given, and none of the do_ hooks below reads one.
  explicit Fileless_object(const std::string& name)
    : Base(name, nullptr)
  { }

  // OFFSET all ones leaves the section's offset unknown (merged data).
  void place(unsigned int shndx, quarn::Output_section* os, uint64_t offset)
  {
    // SHNDX must be below the count given to set_unplaced_sections, which sizes both vectors. For
    // size 32 the cast keeps the low 32 bits, so an all-ones offset stays all ones.
    this->output_sections()[shndx] = os;
    this->section_offsets()[shndx] = static_cast<typename Base::Address>(offset);
  }

  // Global symbols as the object's symbol list holds them.
  void set_globals(const std::vector<quarn::Global_symbol*>& globals) { this->globals_ = globals; }

 protected:
  // SHNUM sections, none placed yet.
  void set_unplaced_sections(unsigned int shnum)
  {
    // Sizes both per-section vectors and marks each section unplaced with Base::invalid_address;
    // place needs this call first.
    this->output_sections().assign(shnum, nullptr);
    this->section_offsets().assign(shnum,
                                   static_cast<typename Base::Address>(Base::invalid_address));
  }

  void do_read_symbols(quarn::Read_symbols_views*) override { }
  void do_layout(quarn::Global_symbol_table*, quarn::Output_layout*,
                 quarn::Read_symbols_views*) override { }
  void do_add_symbols(quarn::Global_symbol_table*, quarn::Read_symbols_views*,
                      quarn::Output_layout*) override { }
  // The object never reports itself as a needed member.
  quarn::Member_need do_should_include_member(quarn::Global_symbol_table*,
                                              quarn::Output_layout*, quarn::Read_symbols_views*,
                                              std::string*) override
  { return quarn::member_not_needed; }
  void do_visit_defined_globals(quarn::Read_symbols_views*,
                                quarn::Library_base::Symbol_visitor_base*) override { }
  // Every section reads as empty: no bytes, length and size 0, name .data, type 1, flags 0 and
  // alignment 1.
  const unsigned char* do_section_contents(unsigned int, uint64_t* plen, bool) override
  { *plen = 0; return nullptr; }
  uint64_t do_section_size(unsigned int) override { return 0; }
  std::string do_section_name(unsigned int) override { return ".data"; }
  uint64_t do_section_flags(unsigned int) override { return 0; }
  uint64_t do_section_entsize(unsigned int) override { return 0; }
  uint64_t do_section_address(unsigned int) override { return 0; }
  uint32_t do_section_type(unsigned int) override { return 1; }
  uint32_t do_section_link(unsigned int) override { return 0; }
  uint32_t do_section_info(unsigned int) override { return 0; }
  uint64_t do_section_addralign(unsigned int) override { return 1; }
  quarn::Symtab_xindex* do_initialize_xindex() override { return nullptr; }
  void do_tally_global_symbols(size_t*, size_t*) const override { }
  // Points at the copy kept by set_globals, so the list stays valid as long as this object lives.
  const std::vector<quarn::Global_symbol*>* do_get_global_symbols() const override
  { return &this->globals_; }
  size_t do_count_of_locals() const override { return 0; }
  size_t do_count_of_output_locals() const override { return 0; }
  uint64_t do_local_symtab_offset() const override { return 0; }
  void do_finish_deferred_layout(quarn::Output_layout*) override { }
  uint64_t do_local_symbol_value(unsigned int, uint64_t) const override { return 0; }
  unsigned int do_local_plt_offset(unsigned int) const override { return 0; }
  bool do_local_is_tls(unsigned int) const override { return false; }
  void do_count_local_symbols(quarn::String_pool*, quarn::String_pool*) override { }
  // With no locals, the index passes through unchanged: a call with 5 returns 5.
  unsigned int do_finalize_local_symbols(unsigned int index, uint64_t,
                                         quarn::Global_symbol_table*) override
  { return index; }
  unsigned int do_assign_local_dynsym_indexes(unsigned int index) override { return index; }
  void do_set_local_dynsym_offset(uint64_t) override { }

 private:
  std::vector<quarn::Global_symbol*> globals_;
};

} // namespace input_test

#endif // QUARN_TESTS_LINKER_INPUT_FILELESS_OBJECT_H
