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
#include "tests/linker/input/fileless_object.h"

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
class Content_object : public input_test::Fileless_object<32, false>
{
 public:
  typedef input_test::Fileless_object<32, false> Base;

  Content_object(const std::string& name, const std::vector<Section_fixture>& sections);
  ~Content_object() override;

 protected:
  const unsigned char* do_section_contents(unsigned int shndx, uint64_t* plen, bool) override;
  uint64_t do_section_size(unsigned int shndx) override;
  std::string do_section_name(unsigned int shndx) override;
  uint64_t do_section_flags(unsigned int shndx) override;
  uint64_t do_section_entsize(unsigned int shndx) override;
  uint32_t do_section_type(unsigned int shndx) override;
  uint64_t do_section_addralign(unsigned int shndx) override;

 private:
  const Section_fixture& fixture(unsigned int shndx) const;

  std::vector<Section_fixture> sections_;
};

} // namespace writing_test

#endif // QUARN_TESTS_LINKER_LAYOUT_WRITING_SUPPORT_H
