// Shared set-up of the writing, notes, merge and link-map tests: the link's
// parameters (options and a 32-bit little-endian target, unless another test
// of this program set them first) and an input object whose sections hold
// given bytes.
#ifndef QUARN_TESTS_LINKER_LAYOUT_WRITING_SUPPORT_H
#define QUARN_TESTS_LINKER_LAYOUT_WRITING_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "linker/input/object.h"

namespace quarn
{
class General_options;
class Output_layout;
}

namespace writing_test
{

// Sets the diagnostics, the options of a plain executable link and a
// 32-bit little-endian target where none are set yet; returns the options,
// which tests may change through their setters (and must restore).
quarn::General_options& link_setup();

// Whether the link's target is 32-bit little-endian (what the tests that
// check exact bytes and columns expect).
bool target_is_32_little();

// A fresh layout that, like the link's, lives until the process exits
// (what it makes is never freed one by one, so it stays reachable).
quarn::Output_layout& new_layout();

int error_count();
int warning_count();

// A fresh scratch directory.
std::string scratch_dir();

// The whole contents of a file.
std::string read_file(const std::string& path);

// One input section of a Content_object.
struct Section_fixture
{
  std::string name;
  std::string contents;
  uint64_t addralign;
  uint32_t type;
  uint64_t flags;
  uint64_t entsize;
  // The section size to report instead of the contents' length (0: the
  // length), for sizes that no test can allocate.
  uint64_t claimed_size;
};

// A relocatable object whose sections hold the given bytes; section 0 is
// the null section, fixture i is section i + 1.
class Content_object : public quarn::Sized_relobj<32, false>
{
 public:
  typedef quarn::Sized_relobj<32, false> Base;

  Content_object(const std::string& name, const std::vector<Section_fixture>& sections);
  ~Content_object() override;

  // OFFSET all ones leaves the section's offset unknown (merged data).
  void place(unsigned int shndx, quarn::Output_section* os, uint64_t offset);

  // Global symbols as the object's symbol list holds them.
  void set_globals(const std::vector<quarn::Global_symbol*>& globals) { this->globals_ = globals; }

 protected:
  void do_read_symbols(quarn::Read_symbols_views*) override {}
  void do_layout(quarn::Global_symbol_table*, quarn::Output_layout*,
                 quarn::Read_symbols_views*) override {}
  void do_add_symbols(quarn::Global_symbol_table*, quarn::Read_symbols_views*,
                      quarn::Output_layout*) override {}
  quarn::Member_need do_should_include_member(quarn::Global_symbol_table*,
                                              quarn::Output_layout*, quarn::Read_symbols_views*,
                                              std::string*) override
  { return quarn::member_not_needed; }
  void do_visit_defined_globals(quarn::Read_symbols_views*,
                                quarn::Library_base::Symbol_visitor_base*) override {}
  const unsigned char* do_section_contents(unsigned int shndx, uint64_t* plen, bool) override;
  uint64_t do_section_size(unsigned int shndx) override;
  std::string do_section_name(unsigned int shndx) override;
  uint64_t do_section_flags(unsigned int shndx) override;
  uint64_t do_section_entsize(unsigned int shndx) override;
  uint64_t do_section_address(unsigned int) override { return 0; }
  uint32_t do_section_type(unsigned int shndx) override;
  uint32_t do_section_link(unsigned int) override { return 0; }
  uint32_t do_section_info(unsigned int) override { return 0; }
  uint64_t do_section_addralign(unsigned int shndx) override;
  quarn::Symtab_xindex* do_initialize_xindex() override { return nullptr; }
  void do_tally_global_symbols(size_t*, size_t*) const override {}
  const std::vector<quarn::Global_symbol*>* do_get_global_symbols() const override
  { return &this->globals_; }
  size_t do_count_of_locals() const override { return 0; }
  size_t do_count_of_output_locals() const override { return 0; }
  uint64_t do_local_symtab_offset() const override { return 0; }

 private:
  const Section_fixture& fixture(unsigned int shndx) const;

  std::vector<Section_fixture> sections_;
  std::vector<quarn::Global_symbol*> globals_;
};

} // namespace writing_test

#endif // QUARN_TESTS_LINKER_LAYOUT_WRITING_SUPPORT_H
