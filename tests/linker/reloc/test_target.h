// A minimal backend for exercising the defaults of the target interface:
// the operations every backend must supply answer 0 and write nothing.
#ifndef QUARN_TESTS_LINKER_RELOC_TEST_TARGET_H
#define QUARN_TESTS_LINKER_RELOC_TEST_TARGET_H

#include "linker/reloc/target.h"

namespace reloc_test
{

// Builds traits for a Test_target. The braces value-initialise every field, so anything not
// assigned below keeps that default. Only the address size, the byte order and has_nop_fill vary
// between callers.
template<int size, bool big_endian>
quarn::Target_traits
test_traits(bool has_nop_fill = false)
{
  quarn::Target_traits t{};
  t.address_size = size;
  t.big_endian = big_endian;
  t.machine = 0x7777;
  t.has_nop_fill = has_nop_fill;
  // The maximum page size, 0x10000, is sixteen times the common page size, 0x1000.
  t.default_max_page_size = 0x10000;
  t.default_common_page_size = 0x1000;
  t.unwind_section_type = 1;
  return t;
}

// A concrete Sized_target for tests. Every relocation pass is an empty override and every count or
// address query answers 0, so a test can construct the target and exercise the inherited behaviour
// without backend logic getting in the way.
template<int size, bool big_endian>
class Test_target : public quarn::Sized_target<size, big_endian>
{
 public:
  typedef typename quarn::Sized_target<size, big_endian>::Address Address;

  // Passes the traits pointer straight to the base constructor; nothing else is set up.
  explicit Test_target(const quarn::Target_traits* traits)
    : quarn::Sized_target<size, big_endian>(traits)
  {}

  // The scanning and relocating passes do nothing: no relocations are recorded, and the output
  // view given to relocate_section is left as the caller filled it.
  void process_gc_relocs(quarn::Global_symbol_table*, quarn::Output_layout*,
                         quarn::Sized_relobj_file<size, big_endian>*, unsigned int, unsigned int,
                         const unsigned char*, size_t, quarn::Output_section*, bool, size_t,
                         const unsigned char*) override {}
  void scan_section_relocs(quarn::Global_symbol_table*, quarn::Output_layout*,
                           quarn::Sized_relobj_file<size, big_endian>*, unsigned int,
                           unsigned int, const unsigned char*, size_t, quarn::Output_section*,
                           bool, size_t, const unsigned char*) override {}
  void relocate_section(const quarn::Relocate_context<size, big_endian>*, unsigned int,
                        const unsigned char*, size_t, quarn::Output_section*, bool,
                        unsigned char*, Address, uint64_t,
                        const quarn::Reloc_symbol_redirects*) override {}
  void scan_relocatable_relocs(quarn::Global_symbol_table*, quarn::Output_layout*,
                               quarn::Sized_relobj_file<size, big_endian>*, unsigned int,
                               unsigned int, const unsigned char*, size_t,
                               quarn::Output_section*, bool, size_t, const unsigned char*,
                               quarn::Reloc_strategy_list*) override {}
  void emit_relocs_scan(quarn::Global_symbol_table*, quarn::Output_layout*,
                        quarn::Sized_relobj_file<size, big_endian>*, unsigned int, unsigned int,
                        const unsigned char*, size_t, quarn::Output_section*, bool, size_t,
                        const unsigned char*, quarn::Reloc_strategy_list*) override {}
  void relocate_relocs(const quarn::Relocate_context<size, big_endian>*, unsigned int,
                       const unsigned char*, size_t, quarn::Output_section*, uint64_t,
                       unsigned char*, Address, uint64_t, unsigned char*, uint64_t) override {}
  void relocate_special_relocatable(const quarn::Relocate_context<size, big_endian>*,
                                    unsigned int, const unsigned char*, size_t,
                                    quarn::Output_section*, uint64_t, unsigned char*, Address,
                                    uint64_t, unsigned char*) override {}
  // The PLT reports zero entries of zero bytes each, with the first entry at offset 0.
  unsigned int got_entry_count() const override { return 0; }
  unsigned int plt_entry_count() const override { return 0; }
  unsigned int first_plt_entry_offset() const override { return 0; }
  unsigned int plt_entry_size() const override { return 0; }

  // The protected operations, for the tests.
  bool unsafe_pointers(const char* name) const
  { return this->do_section_may_hold_unsafe_pointers(name); }

 protected:
  // Fills with LENGTH copies of the byte 0x90; a length of 0 gives an empty string and a length of
  // 3 gives three such bytes.
  std::string do_code_fill(size_t length) const override
  { return std::string(length, '\x90'); }
  // Symbol values and PLT addresses are all 0, whatever symbol or local index is asked about.
  uint64_t do_dynsym_value(const quarn::Global_symbol*) const override { return 0; }
  uint64_t do_plt_address_for_global(const quarn::Global_symbol*) const override { return 0; }
  uint64_t do_plt_address_for_local(const quarn::Relobj*, unsigned int) const override
  { return 0; }
  int do_attribute_arg_type(int) const override { return 0; }
};

} // namespace reloc_test

#endif // QUARN_TESTS_LINKER_RELOC_TEST_TARGET_H
